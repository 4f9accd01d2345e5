#include "daemon/http/websocket_upgrade.h"

#include <boost/beast/websocket/stream.hpp>

#include <exception>
#include <memory>
#include <utility>

#include "base/log.h"
#include "daemon/http/websocket_internal.h"

namespace varmello::daemon::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using namespace std::chrono_literals;

namespace {

// The answer headers (cross-origin ones, say) added to the 101 answer. Built in a plain
// function: g++ 12 can lose the captures of a lambda made inside a coroutine.
websocket::stream_base::decorator upgrade_decorator(Headers headers) {
  return websocket::stream_base::decorator(
      [headers = std::move(headers)](websocket::response_type& answer) {
        for (const auto& [name, value] : headers) answer.insert(name, value);
      });
}

}  // namespace

asio::awaitable<void> run_websocket(beast::tcp_stream& tcp, beast::flat_buffer& received,
                                    bhttp::request<bhttp::empty_body>& head, Response& response,
                                    WebSocketSettings settings) {
  // Bytes the client sent right behind its upgrade request (its first frames) are already in
  // the connection's buffer: the session reads them first.
  auto socket = std::make_shared<WebSocketConnection>(
      std::move(tcp), received.data(), response.upgrade->mode, settings.send_timeout);
  received = beast::flat_buffer();
  auto& stream = socket->stream();
  beast::get_lowest_layer(stream).expires_never();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = 30s;
  if (response.upgrade->mode == WebSocketMode::read_write) {
    timeouts.idle_timeout = settings.idle_timeout;
    timeouts.keep_alive_pings = true;
  } else {
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
  }
  stream.set_option(timeouts);
  stream.read_message_max(settings.message_limit);
  stream.set_option(upgrade_decorator(std::move(response.headers)));
  if (!co_await accept_websocket(stream, head)) co_return;  // not switched: nothing to serve
  WebSocketSession session = std::move(response.upgrade->session);
  try {
    co_await session(WebSocket(socket));
  } catch (const std::exception& failure) {
    base::log_warn("WebSocket session failed", {{"error", failure.what()}});
  }
}

}  // namespace varmello::daemon::http
