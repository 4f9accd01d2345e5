#include "daemon/core/network_mode.h"

#include "base/blocking.h"
#include "base/log.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/network_environment.h"
#include "daemon/core/peer_node_start.h"
#include "profile/terms_store.h"
#include "sync/config/program_network.h"
#include "sync/config/relay_credentials.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

bool terms_accepted_in(const std::filesystem::path& config_dir) {
  return profile::terms_accepted(profile::load_terms_acceptance(config_dir));
}

std::function<bool()> terms_acceptance_reader(std::filesystem::path config_dir) {
  return [config_dir = std::move(config_dir)] { return terms_accepted_in(config_dir); };
}

sync::NetworkSovereigntyProfile endpoint_network_profile(const std::filesystem::path& config_dir,
                                                         const sync::Environment& env) {
  sync::NetworkSovereigntyProfile profile = sync::load_program_network_profile(config_dir, env);
  if (!terms_accepted_in(config_dir)) profile.mode = sync::NetworkSovereigntyMode::LocalOnly;
  return profile;
}

std::function<sync::NetworkSovereigntyProfile()> endpoint_network_profile_reader(
    std::filesystem::path config_dir) {
  return [config_dir = std::move(config_dir)] {
    return endpoint_network_profile(config_dir, process_network_environment());
  };
}

bool binding_differs(const sync::NetworkSovereigntyProfile& a,
                     const sync::NetworkSovereigntyProfile& b) {
  auto x = a.effective_endpoints();
  auto y = b.effective_endpoints();
  return x.mode != y.mode || x.relay_url != y.relay_url || x.pkarr_url != y.pkarr_url ||
         x.dns_origin != y.dns_origin;
}

namespace {

// The relay `profile` names, given to the running endpoint with the stored credential; an
// unchanged relay keeps its allocation unless the credential changed.
void apply_relay(net::Endpoint& endpoint, const sync::NetworkSovereigntyProfile& profile,
                 RelayCredentialChange credential) {
  auto plan = sync::plan_sovereign_endpoint(profile);
  if (!plan) {
    base::log_warn("peer node keeps its relay", {{"error", plan.error().to_string()}});
    return;
  }
  if (credential == RelayCredentialChange::unchanged && endpoint.relay() == plan->relay) return;
  net::RelayCredentials credentials;
  if (plan->relay.mode == net::RelayMode::custom) {
    if (auto stored = sync::load_relay_credentials(process_network_environment())) {
      credentials = std::move(*stored);
    }
  }
  endpoint.set_relay(plan->relay, std::move(credentials));
}

// Blocking: a publisher dropped here may wait for its request in flight.
struct ApplyToPeerNode {
  std::shared_ptr<sync::RemoteP2pNode> node;
  std::filesystem::path config_dir;
  std::filesystem::path vault_dir;
  RelayCredentialChange credential = RelayCredentialChange::unchanged;
  void operator()() const {
    if (!node || !node->enabled()) return;
    auto key = sync::load_or_create_remote_secret(vault_dir / kRemoteKeyFileName);
    if (!key) {
      base::log_warn("peer node keeps its address services: its key cannot be read",
                     {{"error", key.error().to_string()}});
      return;
    }
    net::Endpoint endpoint = *node->endpoint();
    const sync::NetworkSovereigntyProfile profile =
        endpoint_network_profile(config_dir, process_network_environment());
    // The relay first: a switch to local-only releases the allocation before anything else.
    apply_relay(endpoint, profile, credential);
    auto applied = sync::apply_sovereign_profile(endpoint, profile, *key,
                                                 sync::SovereignBindServices::platform());
    if (!applied) {
      base::log_warn("peer node address services not changed",
                     {{"error", applied.error().to_string()}});
    }
  }
};

}  // namespace

boost::asio::awaitable<void> apply_network_mode(AppState& state, RelayCredentialChange credential) {
  const std::filesystem::path config_dir = updater_base_dir(state.workspaces_dir);
  ApplyToPeerNode apply{state.remote_p2p, config_dir, state.vault_dir, credential};
  co_await base::blocking(std::move(apply));
  // The engine never starts before the terms are accepted, whatever changed.
  auto accepted = [config_dir] { return terms_accepted_in(config_dir); };
  bool may_start = co_await base::blocking(std::move(accepted));
  if (may_start && state.sync && state.sync->enabled()) co_await state.sync->reload();
}

}  // namespace varmello::daemon
