#pragma once
// The LAN bridge's login gate: the session a request carries (cookie "qv_bridge_session" or the
// header "x-varmello-token", holding a session token of the bridge, never the API token), the
// PIN login and the root page.

#include <optional>
#include <string>
#include <string_view>

#include "daemon/http/request.h"
#include "daemon/http/router.h"

namespace varmello::daemon {

inline constexpr std::string_view kSessionCookieName = "qv_bridge_session";
inline constexpr std::string_view kWrongPinText = "Hibás 6 jegyű PIN kód";
inline constexpr std::string_view kTooManyAttemptsText =
    "Túl sok hibás PIN próbálkozás erről a gépről. Próbáld újra később.";

// The session token the request offers: the header's value, else the cookie's (trimmed, the
// name compared exactly, the value everything after the first "="). Only visible ASCII counts.
std::vector<std::string> offered_session_tokens(const http::Headers& headers);

// Whether one of the offered tokens is a live session of the bridge.
bool request_has_session(AppState& state, const http::Request& request);

// The client address of a request without its port ("" for requests built in memory).
std::string client_host(const http::Request& request);

http::HandlerResult lan_bridge_auth_handler(AppState& state, http::Request& request);
http::HandlerResult lan_bridge_root_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
