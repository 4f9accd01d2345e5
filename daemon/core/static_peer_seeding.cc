#include "daemon/core/static_peer_seeding.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/blocking.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "sync/config/static_peers.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {

namespace {

// The list the mesh routes keep, in the configuration folder.
struct LoadStaticPeers {
  std::filesystem::path folder;
  std::vector<sync::StaticVpnPeer> operator()() const {
    return sync::load_static_vpn_peers(folder);
  }
};

boost::asio::awaitable<void> seed_static_peers(std::shared_ptr<sync::RemoteP2pNode> node,
                                               std::filesystem::path config_dir) {
  LoadStaticPeers load{std::move(config_dir)};
  std::vector<sync::StaticVpnPeer> peers = co_await base::blocking(std::move(load));
  for (sync::StaticVpnPeer& peer : peers) {
    // A peer whose id does not parse is skipped, as the list's reader promises.
    auto registered = co_await node->register_static_vpn_peer(std::move(peer));
    (void)registered;
  }
}

}  // namespace

void spawn_static_peer_seeding(boost::asio::any_io_executor executor, const AppState& state) {
  // The inert node is not started: nothing dials from it, so there is nothing to seed.
  if (!state.remote_p2p || !state.remote_p2p->enabled()) return;
  boost::asio::co_spawn(executor,
                        seed_static_peers(state.remote_p2p, updater_base_dir(state.workspaces_dir)),
                        boost::asio::detached);
}

}  // namespace varmello::daemon
