/*
 * Declares what the two sync route files share: handlers that each get the service through
 * sync_service_of, call it and turn its result into a response. With no service in the state they
 * get the disabled one, so no handler has to test for null.
 */
#pragma once
// The handlers of the sync routes (sync_routes.cc, sync_folder_routes.cc).

#include "daemon/network/network_handlers.h"

namespace varmello::sync {
// A declaration is enough for a return type; code that calls sync_service_of needs the full class
// from sync_service.h.
class SyncService;
}

namespace varmello::daemon {

// The state's sync service, or the disabled one.
sync::SyncService sync_service_of(const AppState& state);
// {"ok":true}
http::Response sync_ok_response();

http::HandlerResult sync_dashboard_handler(AppState& state, http::Request& request);
http::HandlerResult sync_now_handler(AppState& state, http::Request& request);
http::HandlerResult sync_toggle_pause_handler(AppState& state, http::Request& request);
http::HandlerResult sync_set_key_handler(AppState& state, http::Request& request);
http::HandlerResult sync_update_settings_handler(AppState& state, http::Request& request);
http::HandlerResult sync_reload_handler(AppState& state, http::Request& request);

http::HandlerResult sync_set_permission_handler(AppState& state, http::Request& request);
http::HandlerResult sync_create_folder_handler(AppState& state, http::Request& request);
http::HandlerResult sync_rename_folder_handler(AppState& state, http::Request& request);
http::HandlerResult sync_restore_trash_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
