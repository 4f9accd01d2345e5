// GET "/api/updates/status", GET and PUT "/api/updates/prefs" and POST "/api/updates/check".

#include "auth/login_helpers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/damaged_file_notice.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/updates/staging.h"
#include "daemon/updates/update_status.h"
#include "daemon/updates/updates_handlers.h"
#include "updates/release_discovery.h"
#include "updates/update_prefs.h"

namespace varmello::daemon {

http::HandlerResult updates_status_handler(AppState& state, http::Request&) {
  updates::UpdateStatusDto status = co_await stored_update_status(state);
  updates::annotate_staged_status(updater_base_dir(state), status);
  co_return http::json_response(status);
}

http::HandlerResult updates_prefs_get_handler(AppState& state, http::Request&) {
  auto read = updates::read_update_prefs(updater_base_dir(state));
  if (!read) co_return http::api_err(500, read.error());
  co_return json_response_with_notice(read->value, read->notice);
}

http::HandlerResult updates_prefs_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<updates::UpdatePrefsDto>(request);
  if (!body) co_return std::move(body).error();
  auto saved = updates::save_update_prefs(updater_base_dir(state), std::move(*body));
  if (!saved) co_return http::api_err(500, saved.error());
  co_return http::json_response(*saved);
}

http::HandlerResult updates_check_handler(AppState& state, http::Request&) {
  const std::filesystem::path dir = updater_base_dir(state);
  // The mode in force now, as the automatic check takes it: local-only while the terms are not
  // accepted or the sync settings say so, and then no feed is asked.
  auto checked = co_await updates::fetch_sovereign_updates(
      state.update_repo, endpoint_network_profile(dir, process_network_environment()));
  if (checked) {
    updates::annotate_staged_status(dir, *checked);
    co_await store_update_status(state, *checked);
    if (checked->update_available && !checked->staged_version) {
      co_await maybe_spawn_background_staging(state);
    }
    co_return http::json_response(*checked);
  }
  updates::UpdateStatusDto stamped;
  {
    auto guard = co_await state.update_status->lock.write();
    updates::UpdateStatusDto& stored = state.update_status->value;
    stored.last_checked_ms = auth::now_unix_ms();
    stored.last_error = checked.error().to_string();
    updates::annotate_staged_status(dir, stored);
    stamped = stored;
  }
  co_return http::json_response(stamped);
}

}  // namespace varmello::daemon
