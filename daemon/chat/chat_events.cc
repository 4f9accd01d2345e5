/*
 * Wraps chat payloads that arrive as JSON text into event objects and sends them as text on the
 * local event channel. Each function returns without doing anything when that channel does not
 * exist. Payloads are parsed without exceptions, so the event holds them as nested JSON and not as
 * a quoted string.
 */
#include "daemon/chat/chat_events.h"

#include <nlohmann/json.hpp>

#include "base/broadcast.h"
#include "daemon/core/app_state.h"

namespace varmello::daemon {

void emit_local_talk_event(AppState& state, std::string_view type, std::string payload_json,
                           bool incoming, std::string_view channel_name) {
  if (!state.local_events) return;
  nlohmann::ordered_json event;
  event["room"] = "talk:__all__";
  event["type"] = std::string(type);
  event["payload"] = nlohmann::ordered_json::parse(payload_json, nullptr, false);
  event["incoming"] = incoming;
  event["channel_name"] = std::string(channel_name);
  state.local_events->send(event.dump());
}

void emit_local_talk_event_with_meta(AppState& state, std::string_view room, std::string_view type,
                                     std::string payload_json, bool incoming,
                                     std::string_view channel_name) {
  if (!state.local_events) return;
  nlohmann::ordered_json event;
  event["room"] = std::string(room);
  event["type"] = std::string(type);
  event["payload"] = nlohmann::ordered_json::parse(payload_json, nullptr, false);
  // Text that did not parse is sent as null, so the event itself remains valid JSON.
  if (event["payload"].is_discarded()) event["payload"] = nullptr;
  event["incoming"] = incoming;
  if (!channel_name.empty()) event["channel_name"] = std::string(channel_name);
  state.local_events->send(event.dump());
  // An event already meant for the common room has been delivered by the send above; going on
  // would deliver it twice.
  if (room == "talk:__all__") return;
  // Reuses the same object, so the copy differs only in its room and the added target_room.
  event["room"] = "talk:__all__";
  event["target_room"] = std::string(room);
  state.local_events->send(event.dump());
}

void publish_remote_talk_signal(AppState& state, std::string frame_json) {
  if (!state.local_events) return;
  nlohmann::ordered_json event;
  event["room"] = "talk:__all__";
  event["type"] = "talk_signal";
  event["payload"] = nlohmann::ordered_json::parse(frame_json, nullptr, false);
  if (event["payload"].is_discarded()) event["payload"] = nullptr;
  event["incoming"] = true;
  event["channel_name"] = "";
  // The raw frame is moved away here, so it has to be parsed into the event before this point.
  state.local_events->send(std::move(frame_json));
  state.local_events->send(event.dump());
}

}  // namespace varmello::daemon
