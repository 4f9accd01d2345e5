#pragma once
// The handlers of the cloud account routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// Sign-in through the browser and the loopback callback (sign_in_routes.cc).
http::HandlerResult auth_quendrial_browsers_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_open_browser_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_login_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_login_cancel_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_complete_callback_handler(AppState& state,
                                                             http::Request& request);

// The session: status, settings, refresh, user information, sign-out (session_routes.cc).
http::HandlerResult auth_quendrial_status_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_config_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_refresh_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_userinfo_handler(AppState& state, http::Request& request);
http::HandlerResult auth_quendrial_logout_handler(AppState& state, http::Request& request);

// Cloud storage quota and the call servers (quota_routes.cc, ice_servers_route.cc).
http::HandlerResult vurad_quota_handler(AppState& state, http::Request& request);
http::HandlerResult talk_ice_servers_handler(AppState& state, http::Request& request);

// Cloud remote commands (remote_command_routes.cc).
http::HandlerResult vurad_remote_commands_handler(AppState& state, http::Request& request);
http::HandlerResult vurad_remote_commands_poll_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
