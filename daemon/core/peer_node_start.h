#pragma once
// Starting the peer RPC node with the local service: with the sync switch on, the node key from
// "remote_p2p.key" in the vault folder, an endpoint bound in the active network mode on the
// protocol "quendrial/remote/1", and the node on it; otherwise, or when the key file is damaged
// or the endpoint cannot be bound, the inert node (a logged warning says why).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"

namespace varmello::sync {
class RemoteP2pNode;
}
namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

struct PeerNodeSettings {
  bool enable_sync = false;
  std::filesystem::path vault_dir;
  // Where the network mode the user chose is saved (the configuration folder), standing in for
  // a sync settings folder that holds none.
  std::optional<std::filesystem::path> profile_fallback;
  // The profile to bind in, when given (the service's one profile, daemon/core/network_mode.h);
  // it replaces the active profile and its fallback.
  std::function<sync::NetworkSovereigntyProfile()> network_profile;
  // The beacon on UDP 47839 (tests that must stay on loopback turn it off).
  bool lan_discovery = true;
};

inline constexpr std::string_view kRemoteKeyFileName = "remote_p2p.key";

// HOSTNAME, else COMPUTERNAME (each when not blank), else "Quendrial Zozuz".
std::string peer_device_name(const sync::Environment& env);

boost::asio::awaitable<std::shared_ptr<sync::RemoteP2pNode>> start_peer_node(
    boost::asio::any_io_executor executor, PeerNodeSettings settings, const sync::Environment& env);

// The node's first identity: the device name, the sync key of the sync settings (when they
// load) and the signed-in account with the cloud sync key the user's machines share (the
// account proof stays off without one, and ends once the account is signed out). Other
// failures leave the field unset.
boost::asio::awaitable<void> seed_peer_identity(std::shared_ptr<sync::RemoteP2pNode> node,
                                                vault::VaultManager& vault,
                                                const sync::Environment& env);

}  // namespace varmello::daemon
