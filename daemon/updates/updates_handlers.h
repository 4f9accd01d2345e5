#pragma once
// The handlers of the update routes, one group per source file.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// Status, preferences and the check (status_routes.cc).
http::HandlerResult updates_status_handler(AppState& state, http::Request& request);
http::HandlerResult updates_prefs_get_handler(AppState& state, http::Request& request);
http::HandlerResult updates_prefs_put_handler(AppState& state, http::Request& request);
http::HandlerResult updates_check_handler(AppState& state, http::Request& request);

// Install and progress (install_routes.cc), apply-staged (staging.cc).
http::HandlerResult updates_install_handler(AppState& state, http::Request& request);
http::HandlerResult updates_progress_handler(AppState& state, http::Request& request);
http::HandlerResult updates_apply_staged_handler(AppState& state, http::Request& request);

// Rollbacks (rollback_routes.cc).
http::HandlerResult updates_backup_current_handler(AppState& state, http::Request& request);
http::HandlerResult updates_rollbacks_list_handler(AppState& state, http::Request& request);
http::HandlerResult updates_rollback_apply_handler(AppState& state, http::Request& request);
http::HandlerResult updates_rollback_delete_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
