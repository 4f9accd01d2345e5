#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/http/websocket.h"
#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;

namespace {

asio::awaitable<base::Result<void>> send(WebSocketConnection& connection, std::string_view data,
                                         bool text) {
  connection.stream().text(text);
  // A write-only socket reads nothing, so no ping can tell a client that stopped reading: each
  // send has the server's write deadline instead.
  auto& lowest = boost::beast::get_lowest_layer(connection.stream());
  const bool deadline = connection.mode() == WebSocketMode::write_only;
  if (deadline) lowest.expires_after(connection.send_timeout());
  auto [error, written] = co_await connection.stream().async_write(
      asio::buffer(data.data(), data.size()), asio::as_tuple(asio::use_awaitable));
  if (deadline && lowest.socket().is_open()) lowest.expires_never();
  if (error) co_return websocket_error(error);
  co_return base::ok();
}

}  // namespace

asio::awaitable<base::Result<void>> WebSocket::send_text(std::string_view text) {
  co_return co_await send(*connection_, text, true);
}

asio::awaitable<base::Result<void>> WebSocket::send_binary(std::string_view bytes) {
  co_return co_await send(*connection_, bytes, false);
}

}  // namespace varmello::daemon::http
