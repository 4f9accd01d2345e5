// RemoteP2pNode's peer tables: static peers and the merge of gossiped mesh records into the
// address book and the LAN peer table.

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "sync/lan/identity_tags.h"
#include "sync/lan/mesh_gossip.h"
#include "sync/remote/node_state_internal.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/remote/rpc_auth.h"

namespace varmello::sync {
namespace {

constexpr std::size_t kStaticShortIdLength = 10;

std::string static_short_id(const std::string& node_id) {
  if (node_id.size() <= kStaticShortIdLength) return node_id;
  return node_id.substr(0, kStaticShortIdLength) + "\u2026";
}

std::vector<net::SocketAddress> parse_addresses(const std::vector<std::string>& texts) {
  std::vector<net::SocketAddress> addresses;
  for (const std::string& text : texts) {
    auto address = net::SocketAddress::parse(base::trim_white_space(text));
    if (address) addresses.push_back(*address);
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

// Registers one mesh peer: its addresses under `trust`, and a LAN table entry bearing this
// node's tags of the peer's id, so that the identity filters count it among our machines.
// A record heard from a third party leaves alone a peer known on better authority, and finds
// no room in a LAN peer table already full of the node's own records (false then).
boost::asio::awaitable<base::Result<bool>> register_vpn_peer(RemoteP2pNode& node,
                                                             StaticVpnPeer peer, AddressTrust trust,
                                                             PeerOwner owner) {
  auto key = net::NodeId::parse(base::trim_white_space(peer.node_id));
  if (!key) {
    co_return base::Error::invalid("Invalid peer EndpointId '" + peer.node_id + "'")
        .with_cause(key.error());
  }
  PeerAddressBook& book = node.address_book();
  if (trust == AddressTrust::heard) {
    auto known = book.find_entry(key->to_string());
    if (known && known->trust != AddressTrust::heard) co_return true;
  }
  std::vector<net::SocketAddress> addresses = parse_addresses(peer.addrs);
  if (!addresses.empty()) {
    book.upsert(net::EndpointAddress{*key, std::nullopt, std::move(addresses)}, trust);
  }
  const std::uint64_t now = now_unix_ms_remote();
  RemoteIdentityState own;
  // Another owner's machine carries none of this user's tags: nothing counts it as ours.
  if (owner == PeerOwner::this_user) own = co_await node.identity();
  const std::string short_id = static_short_id(peer.node_id);
  const std::string_view label = base::trim_white_space(peer.label);
  const std::uint64_t bucket = minute_bucket(now);
  DiscoveredRemotePeer record{
      .node_id = peer.node_id,
      .short_id = short_id,
      .device_name = label.empty() ? short_id : std::string(label),
      .os = peer.is_hub ? "mesh-hub" : "vpn",
      .display_count = 1,
      .account_hash = {},
      .sync_key_hash = {},
      .account_tag = lan_discovery_account_tag(own.account_hash, peer.node_id, bucket),
      .sync_key_tag = lan_discovery_sync_tag(own.sync_key_hash, peer.node_id, bucket),
      .user_name = {},
      .quendrial_verified = false,
      .share_code_hashes = {},
      .transport = "vpn_static",
      .last_seen_ms = now};
  if (trust == AddressTrust::heard) {
    co_return node.lan_peer_table().upsert_hearsay(peer.node_id, std::move(record));
  }
  node.lan_peer_table().upsert(peer.node_id, std::move(record));
  co_return true;
}

}  // namespace

PeerAddressBook& RemoteP2pNode::address_book() const { return *state_->address_book; }
LanPeerTable& RemoteP2pNode::lan_peer_table() const { return *state_->lan_peers; }

base::Result<void> RemoteP2pNode::register_peer_addr_texts(std::string_view node_id,
                                                           const std::vector<std::string>& addrs) {
  auto key = net::NodeId::parse(base::trim_white_space(node_id));
  if (!key) {
    return base::Error::invalid("Invalid peer EndpointId '" + std::string(node_id) + "'")
        .with_cause(key.error());
  }
  std::vector<net::SocketAddress> addresses = parse_addresses(addrs);
  if (addresses.empty()) return base::ok();
  state_->address_book->upsert(net::EndpointAddress{*key, std::nullopt, std::move(addresses)},
                               AddressTrust::configured);
  return base::ok();
}

boost::asio::awaitable<base::Result<void>> RemoteP2pNode::register_static_vpn_peer(
    StaticVpnPeer peer, PeerOwner owner) {
  auto key = net::NodeId::parse(base::trim_white_space(peer.node_id));
  auto registered =
      co_await register_vpn_peer(*this, std::move(peer), AddressTrust::configured, owner);
  if (!registered) co_return std::move(registered).error();
  std::lock_guard lock(state_->outside_mutex);
  if (owner == PeerOwner::outside) {
    state_->outside_peers.insert(key->to_string());
  } else {
    state_->outside_peers.erase(key->to_string());
  }
  co_return base::ok();
}

void RemoteP2pNode::remove_static_vpn_peer(std::string_view node_id) {
  state_->address_book->remove(node_id);
  state_->lan_peers->remove(node_id);
  std::lock_guard lock(state_->outside_mutex);
  state_->outside_peers.erase(std::string(node_id));
  if (auto key = net::NodeId::parse(base::trim_white_space(node_id))) {
    state_->outside_peers.erase(key->to_string());
  }
}

boost::asio::awaitable<void> RemoteP2pNode::apply_mesh_peer_records(
    std::vector<MeshPeerRecord> records, AddressTrust trust) {
  std::size_t refused = 0;
  for (MeshPeerRecord& record : records) {
    if (base::trim_white_space(record.node_id).empty() || record.node_id == node_id_) continue;
    StaticVpnPeer peer{.node_id = std::move(record.node_id),
                       .addrs = std::move(record.addrs),
                       .label = std::move(record.label),
                       .is_hub = record.is_hub,
                       .added_at_ms = record.last_seen_ms};
    auto registered =
        co_await register_vpn_peer(*this, std::move(peer), trust, PeerOwner::this_user);
    // A record whose id does not parse is skipped.
    if (registered && !*registered) ++refused;
  }
  if (refused > 0) {
    base::log_warn("gossiped mesh peers not kept: the peer table is full",
                   {{"refused", std::to_string(refused)},
                    {"limit", std::to_string(LanPeerTable::kMaxEntries)}});
  }
}

std::vector<MeshPeerRecord> RemoteP2pNode::snapshot_mesh_records() const {
  return ::varmello::sync::snapshot_mesh_records(*state_->address_book, *state_->lan_peers,
                                                 now_unix_ms_remote());
}

std::vector<MeshPeerRecord> RemoteP2pNode::mesh_records_to_offer() const {
  std::vector<MeshPeerRecord> records = ::varmello::sync::mesh_records_to_offer(
      *state_->address_book, *state_->lan_peers, now_unix_ms_remote());
  std::lock_guard lock(state_->outside_mutex);
  std::erase_if(records, [&](const MeshPeerRecord& record) {
    return state_->outside_peers.contains(record.node_id);
  });
  return records;
}

}  // namespace varmello::sync
