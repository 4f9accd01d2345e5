#include "sync/remote/rpc_records.h"

void varmello::base::json::Codec<varmello::sync::RemoteRpcOp>::read(
    Reader& reader, varmello::sync::RemoteRpcOp& out) {
  if (reader.peek() == '{') {
    Reader look_ahead = reader;
    int tags = 0;
    try {
      look_ahead.eat();
      bool first = true;
      std::string key;
      while (look_ahead.next_key(first, key)) {
        look_ahead.expect_colon();
        if (key == "op") ++tags;
        look_ahead.skip_value();
      }
    } catch (const detail::ReadAbort&) {
      reader.adopt_failure(look_ahead);
      throw;
    }
    if (tags > 1) reader.fail_duplicate_field("op");
  }
  read_tagged(reader, out);
}

namespace varmello::sync {

std::string_view rpc_op_name(const RemoteRpcOp& op) {
  return describe(base::json::Tag<RemoteRpcOp>{}).names[op.index()];
}

RemoteRpcResp RemoteRpcResp::err(std::string message) {
  RemoteRpcResp response;
  response.ok = false;
  response.error = std::move(message);
  return response;
}

}  // namespace varmello::sync
