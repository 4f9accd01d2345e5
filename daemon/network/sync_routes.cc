// The sync engine's HTTP face: dashboard, sync now, pause, key, settings and reload, each acting
// by the running mode of SyncService (this process's engine, the bridge to the older sync
// service, or the refusal of the disabled and failed modes). Four routes also answer under the
// older service's own paths.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/blocking.h"
#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/network_mode.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"
#include "daemon/network/sync_handlers.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

namespace {

struct SyncKeySetReq {
  std::optional<std::string> key;
  bool generate = false;
};
VARMELLO_RECORD(SyncKeySetReq, JREQ(key), JDEF(generate));

struct SyncSettingsReq {
  std::optional<std::string> sync_dir;
  std::optional<std::string> device_name;
  std::optional<std::uint64_t> sync_interval_secs;
};
VARMELLO_RECORD(SyncSettingsReq, JREQ(sync_dir), JREQ(device_name), JREQ(sync_interval_secs));

struct SyncKeyAnswer {
  bool ok = true;
  std::string key;
  bool changed = false;
  bool restarting = false;
};
VARMELLO_RECORD(SyncKeyAnswer, JREQ(ok), JREQ(key), JREQ(changed), JREQ(restarting));

}  // namespace

sync::SyncService sync_service_of(const AppState& state) {
  return state.sync ? *state.sync : sync::SyncService::disabled();
}

http::Response sync_ok_response() { return http::json_response(http::OkBody{}); }

http::HandlerResult sync_dashboard_handler(AppState& state, http::Request&) {
  auto service = sync_service_of(state);
  auto dashboard = co_await service.dashboard();
  co_return http::json_response(dashboard);
}

http::HandlerResult sync_now_handler(AppState& state, http::Request&) {
  auto service = sync_service_of(state);
  auto done = co_await service.sync_now();
  if (!done) co_return http::api_err(400, done.error());
  co_return sync_ok_response();
}

http::HandlerResult sync_toggle_pause_handler(AppState& state, http::Request&) {
  auto service = sync_service_of(state);
  auto done = co_await service.toggle_pause();
  if (!done) co_return http::api_err(400, done.error());
  co_return sync_ok_response();
}

http::HandlerResult sync_set_key_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncKeySetReq>(request);
  if (!body) co_return std::move(body).error();
  auto service = sync_service_of(state);
  auto result = co_await service.set_key(body->key, body->generate);
  if (!result) co_return http::api_err(400, result.error());
  if (result->changed) {
    // The key itself never goes into the audit log.
    // Named arguments: g++ 12 cannot pass a string literal to a coroutine parameter.
    std::string action = "sync_key_rotated";
    std::string target = "sync-key";
    nlohmann::json details = {{"generated", body->generate}};
    co_await record_audit_event(state.vault, std::move(action), std::move(target),
                                std::move(details));
  }
  co_return http::json_response(SyncKeyAnswer{.key = result->key, .changed = result->changed});
}

http::HandlerResult sync_update_settings_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SyncSettingsReq>(request);
  if (!body) co_return std::move(body).error();
  auto service = sync_service_of(state);
  auto dashboard =
      co_await service.update_settings(body->device_name, body->sync_dir, body->sync_interval_secs);
  if (!dashboard) co_return http::api_err(400, dashboard.error());
  co_return http::json_response(*dashboard);
}

http::HandlerResult sync_reload_handler(AppState& state, http::Request&) {
  auto service = sync_service_of(state);
  // Until the terms are accepted the engine is held back (the acceptance starts it): a reload
  // would bind its endpoint, create a sync key and a sync folder, and look for the older
  // service, all before the user has chosen.
  bool may_start = co_await base::blocking(terms_acceptance_reader(network_config_dir(state)));
  if (may_start) co_await service.reload();
  auto dashboard = co_await service.dashboard();
  co_return http::json_response(dashboard);
}

}  // namespace varmello::daemon
