#include "daemon/http/websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

namespace {

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);
// A read buffer grown past this by a large message is given back after it.
constexpr std::size_t kKeptReadBuffer = 65'536;

base::Error connection_error(const boost::system::error_code& error) {
  if (error == websocket::error::closed) return base::Error::io("connection closed");
  return base::Error::io("WebSocket connection failed: " + error.message());
}

asio::awaitable<base::Result<void>> send(WebSocketConnection& connection, std::string_view data,
                                         bool text) {
  connection.stream().text(text);
  // A write-only socket reads nothing, so no ping can tell a client that stopped reading: each
  // send has the server's write deadline instead.
  auto& lowest = boost::beast::get_lowest_layer(connection.stream());
  const bool deadline = connection.mode() == WebSocketMode::write_only;
  if (deadline) lowest.expires_after(connection.send_timeout());
  auto [error, written] =
      co_await connection.stream().async_write(asio::buffer(data.data(), data.size()), kAwaitTuple);
  if (deadline && lowest.socket().is_open()) lowest.expires_never();
  if (error) co_return connection_error(error);
  co_return base::ok();
}

}  // namespace

WebSocket::WebSocket(std::shared_ptr<WebSocketConnection> connection)
    : connection_(std::move(connection)) {}

WebSocketMode WebSocket::mode() const { return connection_->mode(); }

asio::awaitable<base::Result<void>> WebSocket::send_text(std::string_view text) {
  co_return co_await send(*connection_, text, true);
}

asio::awaitable<base::Result<void>> WebSocket::send_binary(std::string_view bytes) {
  co_return co_await send(*connection_, bytes, false);
}

asio::awaitable<base::Result<WebSocketMessage>> WebSocket::receive() {
  if (connection_->mode() != WebSocketMode::read_write) {
    co_return base::Error::invalid("this WebSocket is write-only");
  }
  auto& buffer = connection_->read_buffer();
  buffer.clear();
  auto [error, read] = co_await connection_->stream().async_read(buffer, kAwaitTuple);
  if (error) co_return connection_error(error);
  WebSocketMessage message;
  message.kind = connection_->stream().got_text() ? WebSocketMessage::Kind::text
                                                  : WebSocketMessage::Kind::binary;
  message.data = boost::beast::buffers_to_string(buffer.data());
  buffer.consume(buffer.size());
  if (buffer.capacity() > kKeptReadBuffer) buffer.shrink_to_fit();
  co_return message;
}

asio::awaitable<void> WebSocket::close() {
  auto& stream = connection_->stream();
  if (!stream.is_open()) co_return;
  if (connection_->mode() == WebSocketMode::read_write) {
    auto [error] = co_await stream.async_close(websocket::close_code::normal, kAwaitTuple);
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
