// GET and PUT "/api/network/sovereignty": the saved network mode with the endpoints it resolves
// to (and how the running endpoints reach its relay), and its change (checked, saved in the
// configuration directory, audited).

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/json_tree.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"
#include "daemon/network/relay_status.h"
#include "daemon/network/sovereignty_validation.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {

namespace {

std::string compact(const nlohmann::json& tree) {
  return tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

http::Response error_only(unsigned status, const std::string& message) {
  return http::json_text_response(compact({{"error", message}}), status);
}

}  // namespace

http::HandlerResult network_sovereignty_get_handler(AppState& state, http::Request&) {
  sync::NetworkSovereigntyProfile profile = load_network_profile(state);
  nlohmann::json answer = {{"profile", base::json::record_tree(profile)},
                           {"effective", base::json::record_tree(profile.effective_endpoints())}};
  // Null while no peer endpoint runs (sync switched off, or before the terms are accepted).
  auto relay = co_await running_relay_status(state);
  answer["relay"] = relay ? base::json::record_tree(*relay) : nlohmann::json(nullptr);
  co_return http::json_text_response(compact(answer));
}

http::HandlerResult network_sovereignty_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<sync::NetworkSovereigntyProfile>(request);
  if (!body) co_return std::move(body).error();
  sync::NetworkSovereigntyProfile profile = std::move(*body);
  auto valid = validate_sovereignty_profile(profile);
  if (!valid) co_return error_only(400, valid.error().message());
  const std::filesystem::path config_dir = network_config_dir(state);
  const sync::NetworkSovereigntyProfile before =
      endpoint_network_profile(config_dir, process_network_environment());
  auto saved = sync::save_network_sovereignty_profile(config_dir, profile);
  if (!saved) co_return error_only(500, saved.error().to_string());

  base::json::Value details;
  (void)base::json::Value::parse(
      profile.mesh_hub_enabled ? R"({"mesh_hub_enabled":true})" : R"({"mesh_hub_enabled":false})",
      details);
  auto audit = [vault = state.vault.clone(), mode = std::string(sync::mode_text(profile.mode)),
                details]() mutable {
    // The change stands whether or not the chain takes the entry.
    (void)vault::append_audit_chain_entry(vault, "user", "sovereignty_mode_changed", mode, details);
  };
  (void)co_await blocking_task(std::move(audit));

  // The running endpoints follow at once: a switch to local-only stops their publishing before
  // this answer, not at the next start.
  const sync::NetworkSovereigntyProfile after =
      endpoint_network_profile(config_dir, process_network_environment());
  if (binding_differs(before, after)) co_await apply_network_mode(state);

  // "effective" is what is in force, as GET reports it: a local-only mode kept by the sync
  // settings holds over the saved profile, so hosted endpoints are not reported then.
  nlohmann::json answer = {
      {"ok", true},
      {"profile", base::json::record_tree(profile)},
      {"effective", base::json::record_tree(load_network_profile(state).effective_endpoints())},
      {"restart_recommended", true}};
  co_return http::json_text_response(compact(answer));
}

}  // namespace varmello::daemon
