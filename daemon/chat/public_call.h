#pragma once
// The public call routes, outside the token check: GET "/call/{room}" (the guest call page) and
// GET "/ws/call" (the call socket, confined to one "call:" room and to call signalling).
//
// The call socket answers no token, so any page the user's browser opens could otherwise join a
// call room and read its signalling. It therefore accepts an upgrade only from this service's
// own pages (its loopback origin with its own port), the desktop shell's asset scheme, or a
// client that sends no Origin (native programs); any other origin gets 403.

#include <string>
#include <string_view>

namespace varmello::daemon {

class RouteTable;

// Only ASCII letters, digits, "-", "." and "_", at most 64 of them.
std::string sanitize_room_label(std::string_view text);

// Whether an Origin header (none: absent) may open the call socket of the service on `port`.
bool call_socket_origin_allowed(const std::string* origin, std::uint16_t port);

void mount_public_call_routes(RouteTable& table);

}  // namespace varmello::daemon
