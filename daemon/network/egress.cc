/*
 * Applies the outbound network rules for the route handlers and turns a refusal into a response
 * they can return. Both enforce functions fetch the guard from the state, ask it about a service
 * tag and URL, and pass a refusal on to the same renderer. The profile and a guard built here read
 * the same configuration folder, derived from the workspaces directory.
 */
#include "daemon/network/egress.h"

#include "auth/egress_guard.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/network_mode.h"
#include "sync/config/program_network.h"

namespace varmello::daemon {

std::filesystem::path network_config_dir(const AppState& state) {
  return updater_base_dir(state.workspaces_dir);
}

sync::NetworkSovereigntyProfile load_network_profile(const AppState& state) {
  return sync::load_program_network_profile(network_config_dir(state),
                                            process_network_environment());
}

std::shared_ptr<const auth::EgressGuard> state_egress_guard(AppState& state) {
  if (state.egress_guard) return state.egress_guard;
  // A state put together by hand: the same rules over its folder and log.
  if (!state.egress_audit) state.egress_audit = std::make_shared<auth::SharedEgressAuditLog>();
  // This guard is not stored, so the next call builds another; the log is kept in the state, so
  // its entries carry over.
  return std::make_shared<const auth::EgressGuard>(auth::EgressGuardOptions{
      .config_dir = network_config_dir(state),
      .log = state.egress_audit,
      .vault = state.vault.clone(),
      .environment = process_network_environment(),
      .terms_accepted = terms_acceptance_reader(network_config_dir(state))});
}

std::optional<http::Response> enforce_outbound_egress(AppState& state, std::string_view service,
                                                      std::string_view url) {
  // The send that follows passes the guard itself, and is listed there.
  auto verdict = state_egress_guard(state)->check_ahead(service, url);
  // An allowed call yields an empty optional, so for callers a true result means refused.
  if (verdict) return std::nullopt;
  return egress_refusal_response(verdict.error());
}

std::optional<http::Response> enforce_direct_outbound_egress(AppState& state,
                                                             std::string_view service,
                                                             std::string_view url) {
  // Uses check, not check_ahead, because no later guard pass will record this call.
  auto verdict = state_egress_guard(state)->check(service, url);
  if (verdict) return std::nullopt;
  return egress_refusal_response(verdict.error());
}

http::Response egress_refusal_response(const auth::EgressRefusal& refusal) {
  return http::json_text_response(refusal.body_json(), auth::kEgressRefusalStatus);
}

}  // namespace varmello::daemon
