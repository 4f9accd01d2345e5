// GET "/api/network/egress-audit": the network mode, the refusals of the egress guard since
// start, and beside them the calls it let out of the machine (a list and a total of their own,
// so that readers of the refusals see what they always saw).

#include <nlohmann/json.hpp>

#include "auth/egress_guard.h"
#include "daemon/core/app_state.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"
#include "vault/privacy/vault_status.h"

namespace varmello::daemon {

http::HandlerResult network_egress_audit_handler(AppState& state, http::Request&) {
  sync::NetworkSovereigntyMode mode = load_network_profile(state).mode;
  bool offline = mode == sync::NetworkSovereigntyMode::LocalOnly;
  auth::EgressAuditLog log =
      state.egress_audit ? state.egress_audit->snapshot() : auth::EgressAuditLog{};
  nlohmann::json recent = nlohmann::json::array();
  for (const auto& event : log.recent) {
    recent.push_back({{"timestamp_ms", event.timestamp_ms},
                      {"service", event.service},
                      {"target", event.target},
                      {"reason", event.reason}});
  }
  nlohmann::json allowed = nlohmann::json::array();
  for (const auto& event : log.recent_allowed) {
    allowed.push_back({{"timestamp_ms", event.timestamp_ms},
                       {"service", event.service},
                       {"target", event.target},
                       {"mode", event.mode}});
  }
  // Only the lock state is shown: reading it here is not the user's use of the vault and does
  // not put off its auto-lock.
  vault::VaultManager vault = state.vault.for_background_work();
  auto status = vault::status(vault);
  nlohmann::json answer = {
      {"mode", std::string(sync::mode_text(mode))},
      {"offline_locked", offline},
      {"zero_internet_enforced", offline},
      {"blocked_count", log.total_blocked},
      {"recent_blocked", std::move(recent)},
      {"allowed_count", log.total_allowed},
      {"recent_allowed", std::move(allowed)},
      {"zk_aead_enabled", true},
      {"vault_unlocked", status ? status->unlocked : false},
  };
  co_return http::json_text_response(
      answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace varmello::daemon
