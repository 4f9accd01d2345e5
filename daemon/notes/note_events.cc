/*
 * Carries note changes from the routes to WebSocket pages by way of the service's local events.
 * announce_note_change broadcasts one JSON text per change; each socket opened through
 * ws_notes_handler subscribes its own receiver and relays the texts whose type is kNotesUpdated.
 * Sender and filter share that constant, and both sides do nothing when the state has no
 * local_events.
 */
#include "daemon/notes/note_events.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <nlohmann/json.hpp>

#include <string>

#include "base/broadcast.h"
#include "daemon/core/app_state.h"
#include "daemon/http/extract.h"
#include "daemon/http/request.h"
#include "daemon/http/websocket.h"

namespace varmello::daemon {
namespace {

constexpr std::string_view kNotesUpdated = "notes_updated";

bool is_note_event(const std::string& text) {
  // Parsing with exceptions off turns malformed text into a discarded value, which is no object,
  // so such an event is skipped instead of ending the relay.
  const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
  if (!event.is_object()) return false;
  const auto type = event.find("type");
  return type != event.end() && type->is_string() && type->get<std::string>() == kNotesUpdated;
}

boost::asio::awaitable<void> relay_note_events(http::WebSocket& socket,
                                               base::Broadcast<std::string>::Receiver& receiver) {
  while (true) {
    auto received = co_await receiver.recv();
    if (received.is_closed()) co_return;
    if (received.is_lagged()) {
      const nlohmann::json reload = {{"type", kNotesUpdated}, {"note_id", ""}};
      auto sent = co_await socket.send_text(reload.dump());
      if (!sent) co_return;
      continue;
    }
    if (!received.has_value() || !is_note_event(received.value())) continue;
    auto sent = co_await socket.send_text(received.value());
    if (!sent) co_return;
  }
}

// Reads (and drops) what the page sends until it goes, so a page that left is noticed at once.
boost::asio::awaitable<void> read_until_gone(http::WebSocket& socket) {
  while (true) {
    auto message = co_await socket.receive();
    if (!message) co_return;
  }
}

// Socket and state are taken by value so that the coroutine frame owns them across every
// suspension; both loops below only borrow the socket and the receiver.
boost::asio::awaitable<void> handle_notes_ws(http::WebSocket socket, AppState state) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (!state.local_events) co_return;
  auto receiver = state.local_events->subscribe();
  // The first loop to end cancels the other. Without the reading side, a departed page would keep
  // its subscription until a later send failed.
  co_await (read_until_gone(socket) || relay_note_events(socket, receiver));
  co_await socket.close();
}

}  // namespace

void announce_note_change(AppState& state, std::string_view note_id, std::uint64_t updated_at_ms,
                          std::string_view change) {
  if (!state.local_events) return;
  // ordered_json writes the keys in this order, where plain json would sort them.
  nlohmann::ordered_json event = {{"type", kNotesUpdated},
                                  {"note_id", note_id},
                                  {"updated_at_ms", updated_at_ms},
                                  {"change", change}};
  state.local_events->send(event.dump());
}

http::HandlerResult ws_notes_handler(AppState& state, http::Request& request) {
  co_return http::websocket_upgrade(
      request, http::WebSocketMode::read_write,
      [state](http::WebSocket socket) { return handle_notes_ws(std::move(socket), state); });
}

}  // namespace varmello::daemon
