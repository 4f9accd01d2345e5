#pragma once
// The monitor's handlers, each in the file of its area.

#include "daemon/http/request.h"
#include "daemon/http/router.h"

#include <string>

namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

struct AppState;

http::HandlerResult monitor_snapshot_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_processes_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_terminate_process_handler(AppState& state, http::Request& request);
// Whether the role may end processes: an owner role, or one with full machine access. A missing
// role or a failed read answers false.
bool role_may_terminate(vault::VaultManager& vault, const std::string& role_id);
http::HandlerResult monitor_app_icon_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_rules_get_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_rules_put_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_speed_test_handler(AppState& state, http::Request& request);
http::HandlerResult monitor_security_handler(AppState& state, http::Request& request);
http::HandlerResult telemetry_prefs_get_handler(AppState& state, http::Request& request);
http::HandlerResult telemetry_prefs_put_handler(AppState& state, http::Request& request);
http::HandlerResult telemetry_preview_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
