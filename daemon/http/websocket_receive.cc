/*
 * Reads one whole message per call into the connection's read buffer, which is reused from call to
 * call, and hands the caller a copy.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "daemon/http/websocket.h"
#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;

namespace {

// A read buffer grown past this by a large message is given back after it.
constexpr std::size_t kKeptReadBuffer = 65'536;

}  // namespace

asio::awaitable<base::Result<WebSocketMessage>> WebSocket::receive() {
  if (connection_->mode() != WebSocketMode::read_write) {
    co_return base::Error::invalid("this WebSocket is write-only");
  }
  auto& buffer = connection_->read_buffer();
  // async_read appends, so bytes left by a read that failed midway would otherwise lead the next
  // message.
  buffer.clear();
  auto [error, read] =
      co_await connection_->stream().async_read(buffer, asio::as_tuple(asio::use_awaitable));
  if (error) co_return websocket_error(error);
  WebSocketMessage message;
  message.kind = connection_->stream().got_text() ? WebSocketMessage::Kind::text
                                                  : WebSocketMessage::Kind::binary;
  message.data = boost::beast::buffers_to_string(buffer.data());
  buffer.consume(buffer.size());
  // Consuming comes first, since shrink_to_fit keeps readable bytes: after a 100,000-byte message
  // the memory goes, after a 1,000-byte one it stays.
  if (buffer.capacity() > kKeptReadBuffer) buffer.shrink_to_fit();
  co_return message;
}

}  // namespace varmello::daemon::http
