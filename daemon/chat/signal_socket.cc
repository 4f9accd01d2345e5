/*
 * Runs a signalling connection as two coroutines over one socket: one reads client frames, cleans
 * them and publishes them to the local event channel, the other sends the room's events back. Both
 * share the application state's broadcast channel, which carries the events of several rooms, so
 * the outgoing side filters by the room named in each event. Frames of call and chat rooms may
 * also be handed to the mesh broadcast, limited per connection by a semaphore. When either
 * coroutine ends, the connection is over and its leave event follows.
 */
#include "daemon/chat/signal_socket.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <array>

#include <nlohmann/json.hpp>

#include "base/async.h"
#include "base/broadcast.h"
#include "base/json.h"
#include "base/json_bounded_parse.h"
#include "base/log.h"
#include "base/text.h"
#include "daemon/chat/talk_mesh_service.h"
#include "daemon/core/app_state.h"
#include "daemon/http/extract.h"
#include "daemon/http/request.h"
#include "daemon/http/websocket.h"

namespace varmello::daemon {
namespace {

// Both fields are optional, so a missing parameter can be told from an empty one: only the missing
// one gets a default in the handler.
struct SignalQuery {
  std::optional<std::string> room;
  std::optional<std::string> peer;
};
VARMELLO_RECORD(SignalQuery, JDEF(room), JDEF(peer));

// Compared whole and with case against the trimmed type. The array size has to equal the number of
// names: a spare slot would be an empty name and let frames without a type through in public mode.
constexpr std::array<std::string_view, 16> kPublicTypes = {
    "presence_join", "presence_hello", "presence_leave", "webrtc_offer",     "webrtc_answer",
    "webrtc_ice",    "offer",          "answer",         "candidate",        "ice",
    "ice-candidate", "hangup",         "mute",           "peer_media_state", "ping",
    "chat"};

// Without a local event channel the text is silently discarded.
void publish(AppState& state, std::string text) {
  if (state.local_events) state.local_events->send(std::move(text));
}

// For room "default" and peer "guest" at 5 ms this gives
// {"peer":"guest","room":"default","ts":5,"type":"presence_join"}.
std::string presence(std::string_view type, std::string_view room, std::string_view peer,
                     std::uint64_t now_ms) {
  nlohmann::json event = nlohmann::json::object();  // keys come out sorted
  event["peer"] = std::string(peer);
  event["room"] = std::string(room);
  event["ts"] = now_ms;
  event["type"] = std::string(type);
  return event.dump();
}

// Published for the room's clients; a call's presence also goes to the other machines, whose
// chat view learns from a "presence_join" that a call started.
void announce_presence(AppState& state, std::string event, const std::string& room) {
  // Publishes a copy, because the same text may still be moved into the broadcast on the next
  // line.
  publish(state, event);
  if (room.starts_with("call:")) spawn_talk_signal_broadcast(state, room, std::move(event));
}

// Parses with exceptions off: a text that is not JSON yields a discarded value, which is no
// object, and so ends as an empty room like an event whose room is missing or not a string.
std::string room_of(const std::string& text) {
  const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
  if (!event.is_object()) return {};
  auto room = event.find("room");
  return room != event.end() && room->is_string() ? room->get<std::string>() : std::string();
}

boost::asio::awaitable<void> read_frames(http::WebSocket& socket, AppState& state,
                                         const std::string& room, const std::string& peer,
                                         bool public_mode) {
  // Past the window a frame stays in this machine's room and is not carried further: the
  // frames already go out unanswered and one a machine does not take in time is lost anyway,
  // while holding the reading back would stall the call here behind the slowest machine.
  base::AsyncSemaphore window(kSignalFramesInFlight);
  // True during a run of refused frames, so a flood logs one warning and not one per frame. The
  // next frame that gets a place clears it, and a later run warns again.
  bool dropping = false;
  while (true) {
    auto message = co_await socket.receive();
    if (!message) co_return;
    if (message->kind != http::WebSocketMessage::Kind::text) continue;
    auto frame = sanitize_signal_incoming_frame(message->data, room, peer, public_mode);
    if (!frame) continue;
    // Local publishing comes before the relay checks, so a frame that is not carried further still
    // reaches this machine's room. It takes a copy, since the text is moved into the broadcast
    // below.
    publish(state, frame->text);
    if (!signal_frame_reaches_peers(room, frame->type)) continue;
    std::optional<base::SemaphorePermit> place = window.try_acquire();
    if (!place) {
      if (!dropping) {
        base::log_warn("signalling frames not carried to the other machines: too many on their way",
                       {{"room", room}, {"limit", std::to_string(kSignalFramesInFlight)}});
      }
      dropping = true;
      continue;
    }
    dropping = false;
    // The permit travels with the broadcast, so the place stays taken after this iteration ends
    // and is given back when the permit is released or destroyed.
    spawn_talk_signal_broadcast(state, room, std::move(frame->text), std::move(*place));
  }
}

boost::asio::awaitable<void> relay_room(http::WebSocket& socket,
                                        base::Broadcast<std::string>::Receiver& receiver,
                                        const std::string& room) {
  while (true) {
    auto received = co_await receiver.recv();
    // A closed channel ends the relay and with it the connection. Any other result without a value
    // is skipped, and waiting goes on.
    if (received.is_closed()) co_return;
    if (!received.has_value()) continue;
    // There is no filter on the sender, so a client also gets its own published frames back.
    if (room_of(received.value()) != room) continue;
    auto sent = co_await socket.send_text(received.value());
    if (!sent) co_return;
  }
}

// Takes its arguments by value so that they live in the coroutine frame, since both inner
// coroutines hold references to them for as long as they run.
boost::asio::awaitable<void> handle_signal_ws(http::WebSocket socket, AppState state,
                                              std::string room, std::string peer,
                                              bool public_mode) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (!state.local_events) co_return;
  // Subscribes before announcing, so the client's own "presence_join" is already among the events
  // it can receive.
  auto receiver = state.local_events->subscribe();
  announce_presence(state, presence("presence_join", room, peer, state.vault.now_ms()), room);
  // The "||" finishes when one side does and cancels the other: a client that stops sending ends
  // the relay, and a failed send ends the reading. The leave event is therefore published after
  // both have stopped.
  co_await (read_frames(socket, state, room, peer, public_mode) ||
            relay_room(socket, receiver, room));
  announce_presence(state, presence("presence_leave", room, peer, state.vault.now_ms()), room);
}

}  // namespace

std::optional<SanitizedSignalFrame> sanitize_signal_incoming_frame(std::string_view text,
                                                                   std::string_view room,
                                                                   std::string_view peer,
                                                                   bool public_mode) {
  // A text that is not JSON, or is nested too deeply for the bounded reader, comes back as a
  // discarded value and does not throw.
  nlohmann::json frame = base::json::parse_bounded_tree(text);
  const bool is_json = !frame.is_discarded();
  std::string type;
  if (is_json && frame.is_object()) {
    auto found = frame.find("type");
    if (found != frame.end() && found->is_string()) {
      // Trimmed, so " offer " counts as "offer". A missing or non-string type stays empty, which
      // public mode refuses.
      type = std::string(base::trim_white_space(found->get<std::string>()));
    }
  }
  if (public_mode &&
      std::find(kPublicTypes.begin(), kPublicTypes.end(), type) == kPublicTypes.end()) {
    return std::nullopt;
  }
  if (!is_json) {
    nlohmann::json raw = nlohmann::json::object();
    raw["payload"] = std::string(text);
    raw["peer"] = std::string(peer);
    raw["room"] = std::string(room);
    raw["type"] = "raw";
    // The returned type is empty although the text says "raw", so in a "talk:" room such a frame
    // still goes to the other machines.
    return SanitizedSignalFrame{std::string(room), "", raw.dump()};
  }
  if (!frame.is_object()) {
    if (!frame.is_null()) return std::nullopt;  // a bare array or value carries no room
    // A bare null becomes an empty object, so outside public mode the frame carries just the room
    // and peer set below.
    frame = nlohmann::json::object();
  }
  frame.erase("_from_remote");
  frame["room"] = std::string(room);
  if (!frame.contains("peer")) frame["peer"] = std::string(peer);
  return SanitizedSignalFrame{std::string(room), std::move(type), frame.dump()};
}

// The prefixes are matched with case and include the colon, so "talk" and "Call:x" stay local. The
// call test comes first, which is why a "talk_message" in a call room is carried.
bool signal_frame_reaches_peers(std::string_view room, std::string_view frame_type) {
  if (room.starts_with("call:")) return true;
  return room.starts_with("talk:") && frame_type != "talk_message";
}

http::HandlerResult ws_signal_handler(AppState& state, http::Request& request) {
  auto query = http::query<SignalQuery>(request);
  if (!query) co_return std::move(query).error();
  // "default" has neither relayed prefix, so a client that names no room stays on this machine.
  std::string room = query->room.value_or("default");
  std::string peer = query->peer.value_or("guest");
  co_return run_signal_socket(state, request, std::move(room), std::move(peer), false);
}

http::Response run_signal_socket(AppState& state, http::Request& request, std::string room,
                                 std::string peer, bool public_mode) {
  // The callback owns copies of the state, room and peer, since it runs with the upgraded socket
  // and cannot rely on this function's arguments still being there.
  return http::websocket_upgrade(
      request, http::WebSocketMode::read_write,
      [state, room = std::move(room), peer = std::move(peer), public_mode](http::WebSocket socket) {
        return handle_signal_ws(std::move(socket), state, room, peer, public_mode);
      });
}

}  // namespace varmello::daemon
