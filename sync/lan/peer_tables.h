#pragma once
// The two peer tables the peer node owns and the LAN discovery fills: the LAN peer table
// (machines heard by beacon, static and gossiped mesh peers) and the peer address book (where
// each peer can be dialled).
//
// Both are thread-safe. Every operation takes the table's lock only for the copy or change it
// makes and never calls out while holding it. The try_ forms never wait: the beacon receiver,
// an operating-system thread, uses them, and drops that one update when the table is busy.
// Code that reads both tables at once takes the address book first and the LAN peer table
// second (snapshot_mesh_records does, through `read`).

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "sync/lan/discovered_peer.h"

namespace varmello::sync {

// The discovery view drops LAN table entries last seen this long ago or longer.
inline constexpr std::uint64_t kLanPeerMaxAgeMs = 25'000;
// Address book entries known only from beacons and gossip are dropped once this old; a live
// machine's beacon refreshes its entry every 3 s.
inline constexpr std::uint64_t kHeardAddressMaxAgeMs = 600'000;

namespace detail {

// A map from key text to V behind a shared mutex, with the reads both tables offer.
template <class V>
class SharedMap {
 public:
  using Map = std::map<std::string, V, std::less<>>;

  std::optional<V> find(std::string_view key) const {
    std::shared_lock lock(mutex_);
    auto found = map_.find(key);
    if (found == map_.end()) return std::nullopt;
    return found->second;
  }
  bool remove(std::string_view key) {
    std::unique_lock lock(mutex_);
    auto found = map_.find(key);
    if (found == map_.end()) return false;
    map_.erase(found);
    return true;
  }
  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return map_.size();
  }
  // Copies of every entry with its key, in key order.
  std::vector<std::pair<std::string, V>> entries() const {
    std::shared_lock lock(mutex_);
    return {map_.begin(), map_.end()};
  }
  // Calls `read(const Map&)` under the shared lock and returns what it returns.
  template <class F>
  auto read(F&& read) const {
    std::shared_lock lock(mutex_);
    return read(static_cast<const Map&>(map_));
  }

 protected:
  mutable std::shared_mutex mutex_;
  Map map_;
};

}  // namespace detail

class LanPeerTable : public detail::SharedMap<DiscoveredRemotePeer> {
 public:
  // The table holds at most this many entries heard by beacon (transport "lan"). A new entry
  // beyond it first pushes out the oldest heard ones; when only entries the node made itself
  // (static and mesh peers) are left, a heard one is not stored, while those are.
  static constexpr std::size_t kMaxEntries = 1'024;

  // Stores `peer` under `key`, replacing any earlier record.
  void upsert(std::string key, DiscoveredRemotePeer peer);
  void upsert(DiscoveredRemotePeer peer);  // under peer.node_id
  // Stores a record the node made on another machine's word (a peer that machine gossiped),
  // like upsert, except that a new key finds no room once the table holds kMaxEntries records
  // the node made itself: false then, and nothing stored. What one machine says of others
  // cannot grow the table without end; like upsert it may push out the oldest records heard by
  // beacon, and never one the node made itself.
  bool upsert_hearsay(std::string key, DiscoveredRemotePeer peer);
  // The same without waiting: `busy` (and nothing stored) when the table is held elsewhere,
  // `full` when a heard record found no room, `kept` when asked to keep an existing record.
  enum class TryUpsert { busy, inserted, replaced, full, kept };
  enum class Existing { replace, keep };
  TryUpsert try_upsert(std::string key, DiscoveredRemotePeer peer,
                       Existing existing = Existing::replace);

  // Removes the entries heard by beacon whose age is `max_age_ms` or more (entries the node
  // made itself are left to the discovery view). Without waiting: false when busy.
  bool try_prune_heard(std::uint64_t now_ms, std::uint64_t max_age_ms = kLanPeerMaxAgeMs);

  // Removes every entry whose age (now minus last_seen_ms; 0 when that lies ahead) is
  // `max_age_ms` or more, and returns copies of the rest with their keys, in one hold of the
  // lock. The discovery view's pruning is permanent.
  std::vector<std::pair<std::string, DiscoveredRemotePeer>> prune_and_copy(
      std::uint64_t now_ms, std::uint64_t max_age_ms = kLanPeerMaxAgeMs);

 private:
  bool make_room_locked(std::string_view key, const DiscoveredRemotePeer& peer);
};

// How much an address book entry is to be believed. A lower trust never replaces the
// addresses of a higher one, so that a forged beacon or gossip record cannot redirect a peer
// whose addresses the user entered or a connection proved.
enum class AddressTrust : std::uint8_t {
  heard = 0,          // a beacon or a gossip record: anyone on the network can send one
  configured = 1,     // a static peer the user entered
  authenticated = 2,  // a connection to this node id (its key proved) came from these addresses
};

// One peer's dial addresses: first the `trusted_addresses` that carry `trust`, then those a
// lower trust added after them (the latest such update's, in the room that is left).
struct PeerAddressEntry {
  net::EndpointAddress address;
  AddressTrust trust = AddressTrust::heard;
  std::size_t trusted_addresses = 0;
  std::uint64_t updated_ms = 0;  // when an update last changed or confirmed the entry

  friend bool operator==(const PeerAddressEntry&, const PeerAddressEntry&) = default;
};

enum class AddressUpdate {
  replaced,   // the entry holds exactly the new addresses
  merged,     // a higher-trust entry kept its addresses; the new ones follow them
  unchanged,  // a higher-trust entry already held the new addresses (or had no room left)
  full,       // a heard entry for a new peer found no room in the book: nothing stored
};

class PeerAddressBook : public detail::SharedMap<PeerAddressEntry> {
 public:
  // An entry holds at most this many direct addresses.
  static constexpr std::size_t kMaxAddresses = 8;
  // The book holds at most this many entries known only by hearsay; a new peer beyond it first
  // pushes out the oldest of those. Entries of a higher trust are never pushed out.
  static constexpr std::size_t kMaxEntries = 4'096;

  // Stores `address` under the canonical text of its node id. The same or a higher trust
  // replaces the entry as a whole. A lower trust keeps the entry's own addresses first and
  // untouched, and replaces only what lower trusts put after them with the addresses it brings
  // (up to kMaxAddresses in all), leaving the relay and the trust alone: what anyone on the
  // network can say never pushes out what the user entered or a connection proved, and the
  // latest such word replaces the one before, so forged addresses do not pile up.
  AddressUpdate upsert(net::EndpointAddress address, AddressTrust trust);
  AddressUpdate upsert(net::EndpointAddress address, AddressTrust trust, std::uint64_t now_ms);
  // The same without waiting: none when the book is busy.
  std::optional<AddressUpdate> try_upsert(net::EndpointAddress address, AddressTrust trust);
  std::optional<AddressUpdate> try_upsert(net::EndpointAddress address, AddressTrust trust,
                                          std::uint64_t now_ms);

  // Whether the entry under `key` holds addresses a connection proved (`authenticated`) and
  // `source`'s IP address (its port aside) is none of them: a beacon from there speaks for the
  // peer without proof. (A configured entry may hold only a VPN address while the peer's
  // beacons come from its LAN address, so the user's entries prove nothing either way.)
  // Without waiting: none when the book is busy.
  std::optional<bool> try_contradicts_proven(std::string_view key,
                                             const net::SocketAddress& source) const;

  // Removes the entries known only by hearsay whose last update is `max_age_ms` old or more.
  void prune_heard(std::uint64_t now_ms, std::uint64_t max_age_ms = kHeardAddressMaxAgeMs);
  bool try_prune_heard(std::uint64_t now_ms, std::uint64_t max_age_ms = kHeardAddressMaxAgeMs);

  // The dial address under `key` (find_entry gives it with its trust).
  std::optional<net::EndpointAddress> find(std::string_view key) const;
  std::optional<PeerAddressEntry> find_entry(std::string_view key) const {
    return SharedMap::find(key);
  }

 private:
  AddressUpdate upsert_locked(net::EndpointAddress address, AddressTrust trust,
                              std::uint64_t now_ms);
  bool make_room_locked(AddressTrust trust);
};

}  // namespace varmello::sync
