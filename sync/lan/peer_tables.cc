#include "sync/lan/peer_tables.h"

#include <algorithm>

namespace varmello::sync {

void LanPeerTable::upsert(std::string key, DiscoveredRemotePeer peer) {
  std::unique_lock lock(mutex_);
  map_.insert_or_assign(std::move(key), std::move(peer));
}

void LanPeerTable::upsert(DiscoveredRemotePeer peer) {
  std::string key = peer.node_id;
  upsert(std::move(key), std::move(peer));
}

LanPeerTable::TryUpsert LanPeerTable::try_upsert(std::string key, DiscoveredRemotePeer peer) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return TryUpsert::busy;
  bool inserted = map_.insert_or_assign(std::move(key), std::move(peer)).second;
  return inserted ? TryUpsert::inserted : TryUpsert::replaced;
}

std::vector<std::pair<std::string, DiscoveredRemotePeer>> LanPeerTable::prune_and_copy(
    std::uint64_t now_ms, std::uint64_t max_age_ms) {
  std::unique_lock lock(mutex_);
  std::erase_if(map_, [&](const auto& entry) {
    std::uint64_t seen = entry.second.last_seen_ms;
    std::uint64_t age = now_ms > seen ? now_ms - seen : 0;
    return age >= max_age_ms;
  });
  return {map_.begin(), map_.end()};
}

AddressUpdate PeerAddressBook::upsert_locked(net::EndpointAddress address, AddressTrust trust) {
  std::string key = address.node_id.to_string();
  auto found = map_.find(key);
  if (found == map_.end() || trust >= found->second.trust) {
    if (address.direct_addresses.size() > kMaxAddresses) {
      address.direct_addresses.resize(kMaxAddresses);
    }
    map_.insert_or_assign(std::move(key), PeerAddressEntry{std::move(address), trust});
    return AddressUpdate::replaced;
  }
  auto& kept = found->second.address.direct_addresses;
  bool appended = false;
  for (const auto& candidate : address.direct_addresses) {
    if (kept.size() >= kMaxAddresses) break;
    if (std::find(kept.begin(), kept.end(), candidate) != kept.end()) continue;
    kept.push_back(candidate);
    appended = true;
  }
  return appended ? AddressUpdate::merged : AddressUpdate::unchanged;
}

AddressUpdate PeerAddressBook::upsert(net::EndpointAddress address, AddressTrust trust) {
  std::unique_lock lock(mutex_);
  return upsert_locked(std::move(address), trust);
}

std::optional<AddressUpdate> PeerAddressBook::try_upsert(net::EndpointAddress address,
                                                         AddressTrust trust) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return upsert_locked(std::move(address), trust);
}

std::optional<net::EndpointAddress> PeerAddressBook::find(std::string_view key) const {
  auto entry = find_entry(key);
  if (!entry) return std::nullopt;
  return std::move(entry->address);
}

}  // namespace varmello::sync
