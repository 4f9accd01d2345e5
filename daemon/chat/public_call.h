#pragma once
// The public call routes, outside the token check: GET "/call/{room}" (the guest call page) and
// GET "/ws/call" (the call socket, confined to one "call:" room and to call signalling).
//
// The call socket answers no token, so any page the user's browser opens could otherwise join a
// call room and read its signalling. It therefore accepts an upgrade only from this service's
// own pages (its loopback origin with its own port), the desktop shell's asset scheme, or a
// client that sends no Origin (native programs); any other origin gets 403.
//
// The page asks for the camera and the microphone and is served on the origin of the
// token-protected API, so no other site may show it inside a frame of its own (where a click on
// a disguised button would start a call): every answer forbids framing and sniffing.

#include <cstdint>
#include <string>
#include <string_view>

namespace varmello::daemon {

class RouteTable;

inline constexpr std::string_view kCallPageContentSecurityPolicy =
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'; object-src 'none'";

// Only ASCII letters, digits, "-", "." and "_", at most 64 of them.
std::string sanitize_room_label(std::string_view text);

// Whether an Origin header (none: absent) may open the call socket of the service on `port`.
bool call_socket_origin_allowed(const std::string* origin, std::uint16_t port);

void mount_public_call_routes(RouteTable& table);

}  // namespace varmello::daemon
