/*
 * Declares the coroutine handlers that answer the profile routes, sharing one signature so that
 * they can be registered alike. State that lasts between requests is reached through AppState,
 * while the request supplies the body and path parameters. Both come by reference and are used
 * after suspension points, so the caller must keep them alive until the handler has finished.
 */
#pragma once
// The handlers of the profile, account, export and import, history, terms and cloud routes.

#include <boost/asio/awaitable.hpp>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon {
// Declared rather than included, since references need no complete type; the sources that use its
// members include app_state.h themselves.
struct AppState;
}

namespace varmello::daemon::profiles {

http::HandlerResult profile_get_handler(AppState& state, http::Request& request);
http::HandlerResult profile_put_handler(AppState& state, http::Request& request);
http::HandlerResult profiles_list_handler(AppState& state, http::Request& request);
http::HandlerResult profiles_switch_handler(AppState& state, http::Request& request);
http::HandlerResult profiles_remove_handler(AppState& state, http::Request& request);

http::HandlerResult profile_export_handler(AppState& state, http::Request& request);
http::HandlerResult profile_import_handler(AppState& state, http::Request& request);

http::HandlerResult profile_history_list_handler(AppState& state, http::Request& request);
http::HandlerResult profile_history_create_handler(AppState& state, http::Request& request);
http::HandlerResult profile_history_delete_handler(AppState& state, http::Request& request);
http::HandlerResult profile_history_restore_handler(AppState& state, http::Request& request);

http::HandlerResult terms_status_handler(AppState& state, http::Request& request);
http::HandlerResult terms_accept_handler(AppState& state, http::Request& request);

http::HandlerResult profile_cloud_push_handler(AppState& state, http::Request& request);
http::HandlerResult profile_cloud_pull_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon::profiles
