#include "sync/lan/peer_tables.h"

#include <algorithm>

#include "base/clock.h"

namespace varmello::sync {
namespace {

std::uint64_t age_of(std::uint64_t now_ms, std::uint64_t then_ms) {
  return now_ms > then_ms ? now_ms - then_ms : 0;
}

// Removes the oldest eighth (at least one) of the entries `evictable` selects, by the time
// `seen` gives; false when none is evictable. An eighth at a time keeps a flood of new keys
// from paying a scan of the whole map for every one of them.
template <class Map, class Evictable, class Seen>
bool evict_oldest(Map& map, std::size_t cap, Evictable evictable, Seen seen) {
  std::vector<std::pair<std::uint64_t, typename Map::iterator>> candidates;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (evictable(it->second)) candidates.emplace_back(seen(it->second), it);
  }
  if (candidates.empty()) return false;
  const std::size_t count = std::min(candidates.size(), std::max<std::size_t>(1, cap / 8));
  auto by_age = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::nth_element(candidates.begin(), candidates.begin() + (count - 1), candidates.end(), by_age);
  for (std::size_t i = 0; i < count; ++i) map.erase(candidates[i].second);
  return true;
}

bool is_heard_record(const DiscoveredRemotePeer& peer) { return peer.transport == kLanTransport; }

template <class Map>
void erase_stale_heard(Map& map, std::uint64_t now_ms, std::uint64_t max_age_ms) {
  std::erase_if(map, [&](const auto& entry) {
    return entry.second.trust == AddressTrust::heard &&
           age_of(now_ms, entry.second.updated_ms) >= max_age_ms;
  });
}

bool same_ip(const net::SocketAddress& a, const net::SocketAddress& b) {
  return a.family() == b.family() && std::ranges::equal(a.address_bytes(), b.address_bytes());
}

}  // namespace

bool LanPeerTable::make_room_locked(std::string_view key, const DiscoveredRemotePeer& peer) {
  if (map_.size() < kMaxEntries || map_.contains(key)) return true;
  const bool evicted = evict_oldest(map_, kMaxEntries, is_heard_record,
                                    [](const DiscoveredRemotePeer& p) { return p.last_seen_ms; });
  // Records the node made itself always find room; heard ones only by pushing out older ones.
  return evicted || !is_heard_record(peer);
}

void LanPeerTable::upsert(std::string key, DiscoveredRemotePeer peer) {
  std::unique_lock lock(mutex_);
  if (!make_room_locked(key, peer)) return;
  map_.insert_or_assign(std::move(key), std::move(peer));
}

void LanPeerTable::upsert(DiscoveredRemotePeer peer) {
  std::string key = peer.node_id;
  upsert(std::move(key), std::move(peer));
}

bool LanPeerTable::upsert_hearsay(std::string key, DiscoveredRemotePeer peer) {
  std::unique_lock lock(mutex_);
  if (!map_.contains(key)) {
    const auto made = std::count_if(
        map_.begin(), map_.end(), [](const auto& entry) { return !is_heard_record(entry.second); });
    if (static_cast<std::size_t>(made) >= kMaxEntries) return false;
    if (!make_room_locked(key, peer)) return false;
  }
  map_.insert_or_assign(std::move(key), std::move(peer));
  return true;
}

LanPeerTable::TryUpsert LanPeerTable::try_upsert(std::string key, DiscoveredRemotePeer peer,
                                                 Existing existing) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return TryUpsert::busy;
  if (existing == Existing::keep && map_.contains(key)) return TryUpsert::kept;
  if (!make_room_locked(key, peer)) return TryUpsert::full;
  bool inserted = map_.insert_or_assign(std::move(key), std::move(peer)).second;
  return inserted ? TryUpsert::inserted : TryUpsert::replaced;
}

bool LanPeerTable::try_prune_heard(std::uint64_t now_ms, std::uint64_t max_age_ms) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  std::erase_if(map_, [&](const auto& entry) {
    return is_heard_record(entry.second) && age_of(now_ms, entry.second.last_seen_ms) >= max_age_ms;
  });
  return true;
}

std::vector<std::pair<std::string, DiscoveredRemotePeer>> LanPeerTable::prune_and_copy(
    std::uint64_t now_ms, std::uint64_t max_age_ms) {
  std::unique_lock lock(mutex_);
  std::erase_if(map_, [&](const auto& entry) {
    return age_of(now_ms, entry.second.last_seen_ms) >= max_age_ms;
  });
  return {map_.begin(), map_.end()};
}

bool PeerAddressBook::make_room_locked(AddressTrust trust) {
  if (map_.size() < kMaxEntries) return true;
  const bool evicted = evict_oldest(
      map_, kMaxEntries, [](const PeerAddressEntry& e) { return e.trust == AddressTrust::heard; },
      [](const PeerAddressEntry& e) { return e.updated_ms; });
  // Entries the user entered or a connection proved always find room; hearsay only by
  // pushing out older hearsay.
  return evicted || trust != AddressTrust::heard;
}

AddressUpdate PeerAddressBook::upsert_locked(net::EndpointAddress address, AddressTrust trust,
                                             std::uint64_t now_ms) {
  std::string key = address.node_id.to_string();
  auto found = map_.find(key);
  if (found == map_.end() || trust >= found->second.trust) {
    if (found == map_.end() && !make_room_locked(trust)) return AddressUpdate::full;
    if (address.direct_addresses.size() > kMaxAddresses) {
      address.direct_addresses.resize(kMaxAddresses);
    }
    const std::size_t count = address.direct_addresses.size();
    map_.insert_or_assign(std::move(key),
                          PeerAddressEntry{std::move(address), trust, count, now_ms});
    return AddressUpdate::replaced;
  }
  PeerAddressEntry& entry = found->second;
  auto& held = entry.address.direct_addresses;
  const std::size_t trusted = std::min(entry.trusted_addresses, held.size());
  std::vector<net::SocketAddress> next(held.begin(), held.begin() + trusted);
  for (const auto& candidate : address.direct_addresses) {
    if (next.size() >= kMaxAddresses) break;
    if (std::find(next.begin(), next.end(), candidate) != next.end()) continue;
    next.push_back(candidate);
  }
  if (next == held) return AddressUpdate::unchanged;
  held = std::move(next);
  entry.trusted_addresses = trusted;
  return AddressUpdate::merged;
}

AddressUpdate PeerAddressBook::upsert(net::EndpointAddress address, AddressTrust trust) {
  return upsert(std::move(address), trust, base::unix_ms());
}

AddressUpdate PeerAddressBook::upsert(net::EndpointAddress address, AddressTrust trust,
                                      std::uint64_t now_ms) {
  std::unique_lock lock(mutex_);
  return upsert_locked(std::move(address), trust, now_ms);
}

std::optional<AddressUpdate> PeerAddressBook::try_upsert(net::EndpointAddress address,
                                                         AddressTrust trust) {
  return try_upsert(std::move(address), trust, base::unix_ms());
}

std::optional<AddressUpdate> PeerAddressBook::try_upsert(net::EndpointAddress address,
                                                         AddressTrust trust, std::uint64_t now_ms) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return upsert_locked(std::move(address), trust, now_ms);
}

std::optional<bool> PeerAddressBook::try_contradicts_proven(
    std::string_view key, const net::SocketAddress& source) const {
  std::shared_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  auto found = map_.find(key);
  if (found == map_.end() || found->second.trust != AddressTrust::authenticated) return false;
  const auto& held = found->second.address.direct_addresses;
  const std::size_t trusted = std::min(found->second.trusted_addresses, held.size());
  if (trusted == 0) return false;
  return std::none_of(held.begin(), held.begin() + trusted,
                      [&](const net::SocketAddress& a) { return same_ip(a, source); });
}

void PeerAddressBook::prune_heard(std::uint64_t now_ms, std::uint64_t max_age_ms) {
  std::unique_lock lock(mutex_);
  erase_stale_heard(map_, now_ms, max_age_ms);
}

bool PeerAddressBook::try_prune_heard(std::uint64_t now_ms, std::uint64_t max_age_ms) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  erase_stale_heard(map_, now_ms, max_age_ms);
  return true;
}

std::optional<net::EndpointAddress> PeerAddressBook::find(std::string_view key) const {
  auto entry = find_entry(key);
  if (!entry) return std::nullopt;
  return std::move(entry->address);
}

}  // namespace varmello::sync
