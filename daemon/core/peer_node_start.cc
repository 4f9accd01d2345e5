#include "daemon/core/peer_node_start.h"

#include "base/blocking.h"
#include "base/log.h"
#include "sync/config/settings.h"
#include "sync/config/sovereign_endpoint.h"
#include "sync/config/sovereignty.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/screen/local_screen_host.h"
#include "vault/privacy/cloud_keys.h"
#include "vault/quendrial_auth.h"

namespace varmello::daemon {
namespace {

// The identity the sync settings and the vault give; read on the blocking pool.
struct IdentitySources {
  vault::VaultManager* vault = nullptr;
  const sync::Environment* env = nullptr;
  sync::IdentityUpdate operator()() const {
    sync::IdentityUpdate update;
    update.device_name = peer_device_name(*env);
    if (auto settings = sync::Config::load(*env)) update.sync_key = settings->key;
    vault::QuendrialAuthConfig login = vault::get_quendrial_auth(*vault);
    const std::string& account =
        login.account_email.empty() ? login.subject_id : login.account_email;
    // Signed out, the account proof ends: the hash is emptied rather than left as it was.
    update.account_id = std::string();
    if (login.connected && !account.empty()) {
      update.account_id = account;
      if (auto shared = vault::read_custom_cloud_sync_key(*vault)) {
        update.account_shared_key.assign(shared->data(), shared->data() + 32);
      }
    }
    return update;
  }
};

struct LoadProfile {
  const sync::Environment* env = nullptr;
  std::optional<std::filesystem::path> fallback;
  std::function<sync::NetworkSovereigntyProfile()> given;
  sync::NetworkSovereigntyProfile operator()() const {
    if (given) return given();
    return sync::load_active_network_sovereignty_profile(*env, fallback);
  }
};

}  // namespace

std::string peer_device_name(const sync::Environment& env) {
  if (auto name = env.non_blank("HOSTNAME")) return *name;
  if (auto name = env.non_blank("COMPUTERNAME")) return *name;
  return "Quendrial Zozuz";
}

boost::asio::awaitable<std::shared_ptr<sync::RemoteP2pNode>> start_peer_node(
    boost::asio::any_io_executor executor, PeerNodeSettings settings,
    const sync::Environment& env) {
  if (!settings.enable_sync) co_return sync::RemoteP2pNode::disabled();
  auto key = sync::load_or_create_remote_secret(settings.vault_dir / kRemoteKeyFileName);
  if (!key) {
    base::log_warn("Peer node not started: its key file cannot be used",
                   {{"error", key.error().to_string()}});
    co_return sync::RemoteP2pNode::disabled();
  }
  LoadProfile load{&env, settings.profile_fallback, settings.network_profile};
  sync::NetworkSovereigntyProfile profile = co_await base::blocking(std::move(load));
  std::vector<std::string> alpns = {std::string(sync::kRemoteAlpn)};
  auto endpoint = co_await sync::bind_sovereign_endpoint_with_profile(std::move(profile),
                                                                      std::move(*key), alpns);
  if (!endpoint) {
    base::log_warn("Peer node not started: the endpoint cannot be bound",
                   {{"error", endpoint.error().to_string()}});
    co_return sync::RemoteP2pNode::disabled();
  }
  // The node serves this machine's own screen (the X display of the DISPLAY variable): its
  // display list in pings and joins, frames, the wall and input for admitted viewers.
  co_return sync::RemoteP2pNode::from_endpoint(
      executor, std::move(*endpoint), peer_device_name(env),
      settings.lan_discovery ? sync::LanDiscoverySwitch::on : sync::LanDiscoverySwitch::off,
      std::make_shared<sync::NativeRemoteHostBackend>(), sync::RemoteNodeOptions{});
}

boost::asio::awaitable<void> seed_peer_identity(std::shared_ptr<sync::RemoteP2pNode> node,
                                                vault::VaultManager& vault,
                                                const sync::Environment& env) {
  IdentitySources sources{&vault, &env};
  sync::IdentityUpdate update = co_await base::blocking(std::move(sources));
  co_await node->update_identity(std::move(update));
}

}  // namespace varmello::daemon
