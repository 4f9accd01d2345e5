#pragma once
// The signalling socket "/ws/signal": a client joins one room of the local chat event channel
// with a peer label, receives every event of that room and publishes its own frames into it.
// Each connection announces itself with "presence_join" and "presence_leave".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}

// How many frames of one connection may be on their way to the other machines at once.
inline constexpr std::size_t kSignalFramesInFlight = 16;

struct SanitizedSignalFrame {
  std::string room;
  std::string type;
  std::string text;
};

// Removes "_from_remote", forces the connection's room, adds its peer when the frame names
// none; a text that is not JSON is wrapped as a "raw" frame. Public mode keeps only the call
// signalling types. None when the frame is dropped.
std::optional<SanitizedSignalFrame> sanitize_signal_incoming_frame(std::string_view text,
                                                                   std::string_view room,
                                                                   std::string_view peer,
                                                                   bool public_mode);

// Whether a kept client frame also goes to the user's other machines: every frame of a call
// room ("call:"), and those of a chat room ("talk:", its whiteboard strokes, say) except
// "talk_message" frames, since messages travel as chat messages.
bool signal_frame_reaches_peers(std::string_view room, std::string_view frame_type);

http::HandlerResult ws_signal_handler(AppState& state, http::Request& request);

// Upgrades the request and runs one signalling connection in `room` as `peer`; in public mode
// only the call signalling types are published.
http::Response run_signal_socket(AppState& state, http::Request& request, std::string room,
                                 std::string peer, bool public_mode);

}  // namespace varmello::daemon
