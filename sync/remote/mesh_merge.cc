// RemoteP2pNode's peer tables: the address book, the LAN peer table, static peers and the merge
// of gossiped mesh records.

#include <algorithm>

#include "base/text.h"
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
  return addresses;
}

}  // namespace

boost::asio::awaitable<void> RemoteP2pNode::register_peer_addr(net::EndpointAddress address,
                                                               AddressSource source) {
  const std::string key = address.node_id.to_string();
  std::sort(address.direct_addresses.begin(), address.direct_addresses.end());
  address.direct_addresses.erase(
      std::unique(address.direct_addresses.begin(), address.direct_addresses.end()),
      address.direct_addresses.end());
  auto guard = co_await state_->book_lock.write();
  auto found = state_->address_book.find(key);
  // What third parties say of a peer never replaces what the owner entered or the peer proved.
  if (source == AddressSource::hearsay && found != state_->address_book.end() &&
      found->second.source == AddressSource::authenticated) {
    co_return;
  }
  state_->address_book.insert_or_assign(key, AddressBookEntry{std::move(address), source});
}

boost::asio::awaitable<base::Result<void>> RemoteP2pNode::register_peer_addr_texts(
    std::string node_id, std::vector<std::string> addrs) {
  auto key = net::NodeId::parse(base::trim_white_space(node_id));
  if (!key) co_return base::Error::invalid("Invalid peer id: " + node_id).with_cause(key.error());
  std::vector<net::SocketAddress> addresses = parse_addresses(addrs);
  if (addresses.empty()) co_return base::ok();
  net::EndpointAddress address{*key, std::nullopt, std::move(addresses)};
  co_await register_peer_addr(std::move(address), AddressSource::authenticated);
  co_return base::ok();
}

namespace {

boost::asio::awaitable<base::Result<void>> register_vpn_peer(RemoteP2pNode& node,
                                                             StaticVpnPeer peer,
                                                             AddressSource source) {
  auto key = net::NodeId::parse(base::trim_white_space(peer.node_id));
  if (!key) {
    co_return base::Error::invalid("Invalid peer EndpointId '" + peer.node_id + "'")
        .with_cause(key.error());
  }
  std::vector<net::SocketAddress> addresses = parse_addresses(peer.addrs);
  RemoteP2pNode::State& state = *node.state();
  if (source == AddressSource::hearsay) {
    auto guard = co_await state.book_lock.read();
    auto found = state.address_book.find(key->to_string());
    // A machine we know on better authority keeps its entries as they are.
    if (found != state.address_book.end() && found->second.source == AddressSource::authenticated) {
      co_return base::ok();
    }
  }
  if (!addresses.empty()) {
    net::EndpointAddress address{*key, std::nullopt, std::move(addresses)};
    co_await node.register_peer_addr(std::move(address), source);
  }
  const std::string short_id = static_short_id(peer.node_id);
  const std::string_view label = base::trim_white_space(peer.label);
  DiscoveredRemotePeer record{.node_id = peer.node_id,
                              .short_id = short_id,
                              .device_name = label.empty() ? short_id : std::string(label),
                              .os = peer.is_hub ? "mesh-hub" : "vpn",
                              .display_count = 1,
                              .account_hash = {},
                              .sync_key_hash = {},
                              .account_tag = {},
                              .sync_key_tag = {},
                              .user_name = {},
                              .quendrial_verified = false,
                              .share_code_hashes = {},
                              .transport = "vpn_static",
                              .last_seen_ms = now_unix_ms_remote()};
  co_await node.put_lan_peer(std::move(record));
  co_return base::ok();
}

}  // namespace

boost::asio::awaitable<base::Result<void>> RemoteP2pNode::register_static_vpn_peer(
    StaticVpnPeer peer) {
  co_return co_await register_vpn_peer(*this, std::move(peer), AddressSource::authenticated);
}

boost::asio::awaitable<void> RemoteP2pNode::remove_static_vpn_peer(std::string node_id) {
  {
    auto guard = co_await state_->book_lock.write();
    state_->address_book.erase(node_id);
  }
  auto guard = co_await state_->lan_lock.write();
  state_->lan_peers.erase(node_id);
}

boost::asio::awaitable<std::optional<net::EndpointAddress>> RemoteP2pNode::peer_address(
    std::string node_id) const {
  auto guard = co_await state_->book_lock.read();
  auto found = state_->address_book.find(std::string(base::trim_white_space(node_id)));
  if (found == state_->address_book.end()) co_return std::nullopt;
  co_return found->second.address;
}

boost::asio::awaitable<void> RemoteP2pNode::put_lan_peer(DiscoveredRemotePeer peer) {
  auto guard = co_await state_->lan_lock.write();
  std::string key = peer.node_id;
  state_->lan_peers.insert_or_assign(std::move(key), std::move(peer));
}

boost::asio::awaitable<std::map<std::string, DiscoveredRemotePeer>> RemoteP2pNode::lan_peers()
    const {
  auto guard = co_await state_->lan_lock.read();
  co_return state_->lan_peers;
}

boost::asio::awaitable<void> RemoteP2pNode::apply_mesh_peer_records(
    std::vector<MeshPeerRecord> records, AddressSource source) {
  for (MeshPeerRecord& record : records) {
    if (base::trim_white_space(record.node_id).empty() || record.node_id == node_id_) continue;
    StaticVpnPeer peer{.node_id = std::move(record.node_id),
                       .addrs = std::move(record.addrs),
                       .label = std::move(record.label),
                       .is_hub = record.is_hub,
                       .added_at_ms = record.last_seen_ms};
    auto registered = co_await register_vpn_peer(*this, std::move(peer), source);
    (void)registered;  // a record whose id does not parse is skipped
  }
}

boost::asio::awaitable<std::vector<MeshPeerRecord>> RemoteP2pNode::snapshot_mesh_records() const {
  auto book = co_await state_->book_lock.read();
  auto lan = co_await state_->lan_lock.read();
  std::vector<MeshPeerRecord> records;
  for (const auto& [key, entry] : state_->address_book) {
    std::vector<std::string> addrs = direct_address_texts(entry.address);
    if (addrs.empty()) continue;
    MeshPeerRecord record{
        .node_id = key, .label = {}, .addrs = std::move(addrs), .is_hub = false, .last_seen_ms = 0};
    auto found = state_->lan_peers.find(key);
    if (found != state_->lan_peers.end()) {
      record.label = found->second.device_name;
      record.is_hub = found->second.os == "mesh-hub";
      record.last_seen_ms = found->second.last_seen_ms;
    } else {
      record.last_seen_ms = now_unix_ms_remote();
    }
    records.push_back(std::move(record));
  }
  co_return records;
}

}  // namespace varmello::sync
