#include "daemon/core/transfer_events.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {

namespace {

http::WebSocketSession make_session(const AppState& state) {
  return [state](http::WebSocket socket) { return handle_ws(std::move(socket), state); };
}

// Sends every current job as a job_updated frame; false when a send failed.
boost::asio::awaitable<bool> resynchronise(http::WebSocket& socket, AppState& state) {
  std::vector<core::TransferJob> jobs = co_await state.transfers.list_jobs();
  for (const auto& job : jobs) {
    core::TransferEvent event = core::JobUpdated{.job = core::compact_job_for_wire(job)};
    std::string frame = base::json::to_json(event);
    auto sent = co_await socket.send_text(frame);
    if (!sent) co_return false;
  }
  co_return true;
}

// Relays the events until a send fails or the event channel closes.
boost::asio::awaitable<void> relay_events(http::WebSocket& socket, AppState& state) {
  auto receiver = state.transfers.subscribe();
  while (true) {
    base::Received<core::TransferEvent> received = co_await receiver.recv();
    if (received.is_closed()) co_return;
    if (received.is_lagged()) {
      const bool still_open = co_await resynchronise(socket, state);
      if (!still_open) co_return;
      continue;
    }
    if (!received.has_value()) continue;
    std::string frame = base::json::to_json(received.value());
    auto sent = co_await socket.send_text(frame);
    if (!sent) co_return;
  }
}

// Reads (and drops) what the client sends until it goes: its close frame, the end of the
// connection, or the idle time-out when it answers no ping.
boost::asio::awaitable<void> read_until_gone(http::WebSocket& socket) {
  while (true) {
    auto message = co_await socket.receive();
    if (!message) co_return;
  }
}

}  // namespace

http::HandlerResult ws_handler(AppState& state, http::Request& request) {
  co_return http::websocket_upgrade(request, http::WebSocketMode::read_write, make_session(state));
}

boost::asio::awaitable<void> handle_ws(http::WebSocket socket, AppState state) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Whichever ends first ends the other: a client that left is noticed at once rather than at
  // the next event, and its connection is given back.
  co_await (read_until_gone(socket) || relay_events(socket, state));
  co_await socket.close();
}

}  // namespace varmello::daemon
