/*
 * Holds heard addresses in a bounded map: an insert first clears expired records, then evicts in
 * order of arrival, passing over wanted nodes. It takes no lock and reads no clock, so callers
 * serialise access and supply the time.
 */
#include "net/mdns_cache_internal.h"

#include <algorithm>

namespace varmello::net::detail {

void MdnsCache::put(const NodeId& id, std::vector<SocketAddress> addresses,
                    std::chrono::seconds ttl, Clock::time_point now) {
  drop_expired(now);
  // Refreshing a known id doesn't grow the map, so it evicts nothing even when full.
  if (!entries_.contains(id)) {
    while (entries_.size() >= kMaxEntries) {
      auto before = entries_.size();
      evict_one();
      if (entries_.size() == before) break;  // every record is waited for: keep them all
    }
  }
  entries_[id] = {std::move(addresses), now + std::min(ttl, kMaxTtl), next_heard_++};
}

void MdnsCache::erase(const NodeId& id) { entries_.erase(id); }

std::optional<std::vector<SocketAddress>> MdnsCache::find(const NodeId& id, Clock::time_point now) {
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  if (found->second.expires < now) {
    entries_.erase(found);
    return std::nullopt;
  }
  return found->second.addresses;
}

// A new id starts at zero, so two lookups count to 2 and protection lasts until both have called
// unwant().
void MdnsCache::want(const NodeId& id) { ++wanted_[id]; }

void MdnsCache::unwant(const NodeId& id) {
  auto found = wanted_.find(id);
  if (found == wanted_.end()) return;
  if (--found->second == 0) wanted_.erase(found);
}

void MdnsCache::drop_expired(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.expires < now; });
}

void MdnsCache::evict_one() {
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (wanted_.contains(it->first)) continue;
    if (oldest == entries_.end() || it->second.heard < oldest->second.heard) oldest = it;
  }
  if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace varmello::net::detail
