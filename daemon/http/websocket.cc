/*
 * Ends WebSocket connections and turns Beast's error codes into the daemon's errors. A WebSocket
 * holds just a shared pointer, so its copies act on one connection, with the same stream, mode and
 * read buffer.
 */
#include "daemon/http/websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/error.hpp>

#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

base::Error websocket_error(const boost::system::error_code& error) {
  if (error == websocket::error::closed) return base::Error::io("connection closed");
  return base::Error::io("WebSocket connection failed: " + error.message());
}

WebSocket::WebSocket(std::shared_ptr<WebSocketConnection> connection)
    : connection_(std::move(connection)) {}

WebSocketMode WebSocket::mode() const { return connection_->mode(); }

asio::awaitable<void> WebSocket::close() {
  auto& stream = connection_->stream();
  // Once the closing handshake has run, for instance inside a failed `receive`, the stream is no
  // longer open and nothing is left to do, so a session may close without checking first.
  if (!stream.is_open()) co_return;
  if (connection_->mode() == WebSocketMode::read_write) {
    // The result is dropped because the session is over whether or not the peer answers.
    auto [error] = co_await stream.async_close(websocket::close_code::normal,
                                               asio::as_tuple(asio::use_awaitable));
    (void)error;
  } else {
    // A write-only socket never reads, so it cannot take part in the closing handshake: it
    // drops the TCP connection.
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(stream).socket().close(ignored);
  }
}

asio::any_io_executor WebSocket::executor() const { return connection_->stream().get_executor(); }

}  // namespace varmello::daemon::http
