#pragma once
// Extractors: the request parts a handler takes, each either the value or the HTTP layer's
// own plain-text refusal, which the handler returns as it is:
//
//   auto body = co_await json_body<CreateProjectTaskReq>(request);
//   if (!body) co_return std::move(body).error();
//
// Bodies are read only here, at most the route's body limit (413 beyond it).

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_body.h"
#include "daemon/http/form.h"
#include "daemon/http/multipart.h"
#include "daemon/http/request.h"
#include "daemon/http/response.h"
#include "daemon/http/websocket.h"

namespace varmello::daemon::http {

template <class T>
using Extracted = std::expected<T, Response>;

// A body refusal as a plain-text answer.
Response refusal_response(const base::json::BodyRefusal& refusal);

// 400 "Failed to deserialize query string: <reason>".
Response query_refusal(std::string_view reason);
// 422 "Failed to deserialize form body: <reason>".
Response form_refusal(std::string_view reason);
Response form_media_type_refusal();

// The query string (form-encoded) read into record R; no query reads as an empty one.
template <class R>
Extracted<R> query(const Request& request) {
  auto record = read_form_record<R>(parse_form_urlencoded(request.query().value_or("")));
  if (!record) return std::unexpected(query_refusal(record.error()));
  return std::move(*record);
}

// The query as received, without the "?"; "" when there is none.
inline std::string_view raw_query(const Request& request) { return request.query().value_or(""); }

// The body read as JSON record R: 415 when the content type is not JSON (the body is not read
// then), 413 over the route's limit, 400 for malformed JSON, 422 for JSON that does not fit.
template <class R>
boost::asio::awaitable<Extracted<R>> json_body(Request& request) {
  auto content_type = request.header("content-type");
  if (!content_type || !base::json::is_json_content_type(*content_type)) {
    co_return std::unexpected(refusal_response(base::json::refusal_unsupported_media_type()));
  }
  auto body = co_await request.body();
  if (!body) co_return std::unexpected(refusal_response(body.error()));
  auto record = base::json::read_json<R>(*body);
  if (!record) {
    co_return std::unexpected(refusal_response(base::json::refusal_for_failure(record.error())));
  }
  co_return std::move(*record);
}

// The raw body bytes.
boost::asio::awaitable<Extracted<std::string>> bytes_body(Request& request);

bool is_form_content_type(std::string_view content_type);

// A form body ("application/x-www-form-urlencoded") read into record R: 415 for another
// content type, 413 over the route's limit, 422 when it does not fit.
template <class R>
boost::asio::awaitable<Extracted<R>> form_body(Request& request) {
  auto content_type = request.header("content-type");
  if (!content_type || !is_form_content_type(*content_type)) {
    co_return std::unexpected(form_media_type_refusal());
  }
  auto body = co_await request.body();
  if (!body) co_return std::unexpected(refusal_response(body.error()));
  auto record = read_form_record<R>(parse_form_urlencoded(*body));
  if (!record) co_return std::unexpected(form_refusal(record.error()));
  co_return std::move(*record);
}

// The parts of a "multipart/form-data" body: 400 for a missing or invalid boundary and for a
// body that does not parse.
boost::asio::awaitable<Extracted<std::vector<MultipartPart>>> multipart_body(Request& request);

// Accepts a WebSocket upgrade: the 101 answer that makes the server switch protocols and run
// `session`, or the refusal of a request that is not a valid upgrade (405 for a method other
// than GET, 400 for a missing or wrong Connection, Upgrade, Sec-WebSocket-Version or
// Sec-WebSocket-Key header).
Response websocket_upgrade(const Request& request, WebSocketMode mode, WebSocketSession session);

}  // namespace varmello::daemon::http
