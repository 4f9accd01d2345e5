#include "daemon/core/transfer_events.h"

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

}  // namespace

http::HandlerResult ws_handler(AppState& state, http::Request& request) {
  co_return http::websocket_upgrade(request, http::WebSocketMode::write_only, make_session(state));
}

boost::asio::awaitable<void> handle_ws(http::WebSocket socket, AppState state) {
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

}  // namespace varmello::daemon
