#pragma once
// The handlers of the roles module: roles and assignments, the role history over the audit
// chain, the remote machine update, the host compatibility report and the partner grants.

#include "daemon/http/router.h"

namespace varmello::daemon {

struct AppState;

http::HandlerResult roles_list_handler(AppState& state, http::Request& request);
http::HandlerResult roles_create_handler(AppState& state, http::Request& request);
http::HandlerResult roles_update_handler(AppState& state, http::Request& request);
http::HandlerResult roles_delete_handler(AppState& state, http::Request& request);
http::HandlerResult roles_evaluate_handler(AppState& state, http::Request& request);
http::HandlerResult role_assignments_list_handler(AppState& state, http::Request& request);
http::HandlerResult role_assignments_create_handler(AppState& state, http::Request& request);
http::HandlerResult role_assignments_delete_handler(AppState& state, http::Request& request);
http::HandlerResult roles_history_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_peer_remote_update_handler(AppState& state, http::Request& request);
http::HandlerResult system_compatibility_handler(AppState& state, http::Request& request);
http::HandlerResult partners_list_handler(AppState& state, http::Request& request);
http::HandlerResult partners_create_handler(AppState& state, http::Request& request);
http::HandlerResult partners_revoke_handler(AppState& state, http::Request& request);
http::HandlerResult partners_delete_handler(AppState& state, http::Request& request);
http::HandlerResult partners_join_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
