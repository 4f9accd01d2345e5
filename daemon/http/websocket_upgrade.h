#pragma once
// The move of an HTTP connection to a WebSocket session: the server hands over the TCP stream
// and the bytes it has read past the upgrade request, and no more of the connection.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <chrono>
#include <cstddef>

#include "daemon/http/response.h"

namespace varmello::daemon::http {

struct WebSocketSettings {
  std::size_t message_limit;
  std::chrono::milliseconds idle_timeout;
  std::chrono::milliseconds send_timeout;
};

// Accepts the upgrade `response` answers and runs its session. The session takes `stream` and
// the bytes in `received` (the client's first frames, sent right behind its upgrade request);
// `received` is left empty.
boost::asio::awaitable<void> run_websocket(
    boost::beast::tcp_stream& stream, boost::beast::flat_buffer& received,
    boost::beast::http::request<boost::beast::http::empty_body>& head, Response& response,
    WebSocketSettings settings);

}  // namespace varmello::daemon::http
