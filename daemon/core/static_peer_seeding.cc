#include "daemon/core/static_peer_seeding.h"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/blocking.h"
#include "base/clock.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "sync/config/settings_dir.h"
#include "sync/remote/remote_p2p_node.h"

namespace varmello::daemon {

namespace {

constexpr std::size_t kShortIdLength = 10;

std::string short_id_of(const std::string& node_id) {
  if (node_id.size() <= kShortIdLength) return node_id;
  return node_id.substr(0, kShortIdLength) + "\u2026";
}

}  // namespace

std::vector<StaticPeerRegistration> static_peer_registrations(
    const std::vector<sync::StaticVpnPeer>& peers, const OwnDiscoveryTags& tags) {
  std::vector<StaticPeerRegistration> registrations;
  for (const sync::StaticVpnPeer& peer : peers) {
    auto key = net::NodeId::parse(base::trim_white_space(peer.node_id));
    if (!key) continue;
    std::vector<net::SocketAddress> addresses;
    for (const std::string& text : peer.addrs) {
      auto address = net::SocketAddress::parse(base::trim_white_space(text));
      if (address) addresses.push_back(*address);
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());

    StaticPeerRegistration registration;
    if (!addresses.empty()) registration.dial_entry.emplace(*key, std::move(addresses));
    const std::string short_id = short_id_of(peer.node_id);
    const std::string_view label = base::trim_white_space(peer.label);
    registration.record = DiscoveredRemotePeer{
        .node_id = peer.node_id,
        .short_id = short_id,
        .device_name = label.empty() ? short_id : std::string(label),
        .os = peer.is_hub ? "mesh-hub" : "vpn",
        .account_tag = tags.account_tag,
        .sync_key_tag = tags.sync_key_tag,
        .transport = "vpn_static",
        .last_seen_ms = base::unix_ms(),
    };
    registrations.push_back(std::move(registration));
  }
  return registrations;
}

namespace {

struct LoadStaticPeers {
  std::vector<sync::StaticVpnPeer> operator()() const {
    auto folder = sync::config_dir();
    if (!folder) return {};
    return sync::load_static_vpn_peers(*folder);
  }
};

boost::asio::awaitable<void> seed_static_peers(std::shared_ptr<sync::RemoteP2pNode> node) {
  LoadStaticPeers load;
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
  boost::asio::co_spawn(executor, seed_static_peers(state.remote_p2p), boost::asio::detached);
}

}  // namespace varmello::daemon
