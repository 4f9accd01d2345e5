#pragma once
// What mDNS discovery has heard from other nodes on the local network: each node's direct
// addresses until its record's TTL runs out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "net/address.h"
#include "net/node_id.h"

namespace varmello::net::detail {

class MdnsCache {
 public:
  using Clock = std::chrono::steady_clock;

  // The longest an answer is kept, whatever TTL it names (up to 2^32 s on the wire): standard
  // mDNS records live 75 minutes at most, and our own responder announces two minutes.
  static constexpr std::chrono::seconds kMaxTtl{75 * 60};
  // The most nodes kept at once. A LAN host can announce any number of node ids; past this the
  // record heard longest ago goes first, except those of nodes a lookup is waiting for.
  static constexpr std::size_t kMaxEntries = 512;

  // While a lookup waits for `id`, its record is never evicted to make room (expiry and goodbyes
  // still remove it). Calls nest: each want() is ended by one unwant().
  void want(const NodeId& id);
  void unwant(const NodeId& id);

  // Keeps `addresses` for `id` for `ttl` (at most kMaxTtl) from `now`, in place of what it had.
  // Records expired by `now` are dropped first, and then the oldest if the cache is full.
  void put(const NodeId& id, std::vector<SocketAddress> addresses, std::chrono::seconds ttl,
           Clock::time_point now);
  void erase(const NodeId& id);
  // The addresses of `id` while its record lives; an expired record is dropped.
  std::optional<std::vector<SocketAddress>> find(const NodeId& id, Clock::time_point now);
  bool contains(const NodeId& id) const { return entries_.contains(id); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::vector<SocketAddress> addresses;
    Clock::time_point expires;
    std::uint64_t heard = 0;  // order of arrival: lower was heard longer ago
  };
  void drop_expired(Clock::time_point now);
  // Evicts the record heard longest ago that no lookup waits for, if there is one.
  void evict_one();

  std::map<NodeId, Entry> entries_;
  std::map<NodeId, std::size_t> wanted_;  // node id -> lookups waiting for it
  std::uint64_t next_heard_ = 0;
};

}  // namespace varmello::net::detail
