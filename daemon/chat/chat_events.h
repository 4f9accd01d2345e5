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

}  // namespace varmello::daemon
