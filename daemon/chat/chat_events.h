#pragma once
// Chat events on the service's local event channel, as the pages and the desktop shell read
// them: {"room", "type", "payload", "incoming", "channel_name"}; every event goes to the room
// "talk:__all__".

#include <string>
#include <string_view>

namespace varmello::daemon {

struct AppState;

void emit_local_talk_event(AppState& state, std::string_view type, std::string payload_json,
                           bool incoming, std::string_view channel_name);

// The event on its own room ("talk:<channel id>") and a copy on "talk:__all__" that names that
// room in "target_room"; "channel_name" only when one is given.
void emit_local_talk_event_with_meta(AppState& state, std::string_view room, std::string_view type,
                                     std::string payload_json, bool incoming,
                                     std::string_view channel_name);

// A call-signalling frame another machine relayed: published as it is for the clients of its
// room, and as a "talk_signal" event (the frame as payload) on "talk:__all__", where the chat
// view learns that someone started a call in one of its rooms.
void publish_remote_talk_signal(AppState& state, std::string frame_json);

}  // namespace varmello::daemon
