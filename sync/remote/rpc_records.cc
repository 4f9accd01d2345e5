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

namespace {

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_json_blank(text[at])) ++at;
  return at;
}

// The extent of the object that starts at `at`, found by its brackets (strings and their
// escapes skipped); none when it does not end within `text`. Its well-formedness is the
// reader's to judge.
std::optional<std::string_view> object_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return text.substr(at, i + 1 - at);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RemoteRpcAuth> leading_rpc_auth(std::string_view json_prefix) {
  constexpr std::string_view kAuthKey = "\"auth\"";
  std::size_t at = skip_blanks(json_prefix, 0);
  if (at >= json_prefix.size() || json_prefix[at] != '{') return std::nullopt;
  at = skip_blanks(json_prefix, at + 1);
  if (json_prefix.substr(at, kAuthKey.size()) != kAuthKey) return std::nullopt;
  at = skip_blanks(json_prefix, at + kAuthKey.size());
  if (at >= json_prefix.size() || json_prefix[at] != ':') return std::nullopt;
  auto block = object_at(json_prefix, skip_blanks(json_prefix, at + 1));
  if (!block) return std::nullopt;
  auto auth = base::json::read_json<RemoteRpcAuth>(*block);
  if (!auth) return std::nullopt;
  return std::move(*auth);
}

RemoteRpcResp RemoteRpcResp::err(std::string message) {
  RemoteRpcResp response;
  response.ok = false;
  response.error = std::move(message);
  return response;
}

}  // namespace varmello::sync
