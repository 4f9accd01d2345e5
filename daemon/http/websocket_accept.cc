/*
 * Completes the server side of the upgrade from a request head that was already parsed, so Beast
 * does not read the request again.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;

asio::awaitable<bool> accept_websocket(
    WebSocketStream& stream, boost::beast::http::request<boost::beast::http::empty_body>& head) {
  auto [error] = co_await stream.async_accept(head, asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

}  // namespace varmello::daemon::http
