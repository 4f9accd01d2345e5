#include "sync/remote/rpc_records.h"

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
