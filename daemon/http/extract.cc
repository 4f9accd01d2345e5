/*
 * Turns parts of a request into values, or into the plain-text answer that refuses them. The body
 * readers await request.body() and pass its refusal on as the error of the expected, so a handler
 * can return it directly. The WebSocket check looks at the method and headers alone and, when they
 * hold, returns a 101 response that carries the session without running it.
 */
#include "daemon/http/extract.h"

#include <utility>

#include "base/encoding.h"

namespace varmello::daemon::http {

namespace {

// Strips spaces and tabs only, and returns a view into the caller's text, which must stay alive
// while the result is used.
std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value lists `token` (case-insensitive).
bool header_lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    if (header_name_equals(trim_spaces(value.substr(0, comma)), token)) return true;
    // The last item has no comma, so the loop must end here: npos + 1 wraps to 0, nothing would be
    // removed and the same item would be read again without end.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

Response refusal_response(const base::json::BodyRefusal& refusal) {
  return text_response(refusal.status, refusal.body);
}

Response query_refusal(std::string_view reason) {
  return text_response(400, "Failed to deserialize query string: " + std::string(reason));
}

Response form_refusal(std::string_view reason) {
  return text_response(422, "Failed to deserialize form body: " + std::string(reason));
}

Response form_media_type_refusal() {
  return text_response(415,
                       "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
}

bool is_form_content_type(std::string_view content_type) {
  // Parameters after ';' are ignored. Without one, find gives npos and the whole value is
  // compared.
  return header_name_equals(trim_spaces(content_type.substr(0, content_type.find(';'))),
                            "application/x-www-form-urlencoded");
}

boost::asio::awaitable<Extracted<std::string>> bytes_body(Request& request) {
  auto body = co_await request.body();
  if (!body) co_return std::unexpected(refusal_response(body.error()));
  co_return std::string(*body);
}

boost::asio::awaitable<Extracted<std::vector<MultipartPart>>> multipart_body(Request& request) {
  // A missing header reads as "", which has no boundary, so the request is refused before its body
  // is read.
  auto boundary = multipart_boundary(request.header("content-type").value_or(""));
  if (!boundary) {
    co_return std::unexpected(
        text_response(400, "Invalid `boundary` for `multipart/form-data` request"));
  }
  auto body = co_await request.body();
  if (!body) co_return std::unexpected(refusal_response(body.error()));
  auto parts = parse_multipart(*body, *boundary);
  if (!parts) {
    co_return std::unexpected(text_response(
        400, "Error parsing `multipart/form-data` request: " + parts.error().message()));
  }
  co_return std::move(*parts);
}

Response websocket_upgrade(const Request& request, WebSocketMode mode, WebSocketSession session) {
  if (request.method() != Method::get) return text_response(405, "Request method must be `GET`");
  if (!header_lists_token(request.header("connection").value_or(""), "upgrade")) {
    return text_response(400, "Connection header did not include 'upgrade'");
  }
  // Unlike Connection, this value is compared whole, so a list of protocols is refused even if it
  // names websocket.
  if (!header_name_equals(trim_spaces(request.header("upgrade").value_or("")), "websocket")) {
    return text_response(400, "`Upgrade` header did not include 'websocket'");
  }
  if (trim_spaces(request.header("sec-websocket-version").value_or("")) != "13") {
    return text_response(400, "`Sec-WebSocket-Version` header did not include '13'");
  }
  auto key = request.header("sec-websocket-key");
  if (!key) return text_response(400, "`Sec-WebSocket-Key` header missing");
  // The key is 16 random bytes in base64.
  auto decoded = base::base64_decode(trim_spaces(*key));
  // Valid base64 of another length is refused too: "AAAA" decodes to only 3 bytes.
  if (!decoded || decoded->size() != 16) {
    return text_response(400, "`Sec-WebSocket-Key` header is not 16 bytes in base64");
  }
  Response response = empty_response(101);
  response.upgrade = WebSocketUpgrade{.mode = mode, .session = std::move(session)};
  return response;
}

}  // namespace varmello::daemon::http
