#pragma once
// Mesh gossip: machines that cannot hear each other's beacons (joined by a VPN, entered by
// hand) tell each other which machines they can dial directly. The snapshot is built from the
// node's two tables; one gossip exchange sends it to a peer through a call the node makes (the
// peer RPC operation "mesh_gossip_peers") and merges the answer through the node's merge.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/result.h"
#include "net/address.h"
#include "sync/lan/mesh_peer_record.h"
#include "sync/lan/peer_tables.h"

namespace varmello::sync {

// The IP socket addresses of a dial address as texts, IPv4 before IPv6, then by address and
// port, without duplicates; the relay is left out.
std::vector<std::string> direct_address_texts(const net::EndpointAddress& address);

// This machine's directly dialable peers: one record per address book entry with at least one
// direct address; label, hub flag ("mesh-hub" as the LAN entry's os) and last sighting from the
// LAN peer table entry of the same key, else an empty label, no hub and `now_ms`. Holds both
// tables' shared locks together, the address book first. Not sorted.
std::vector<MeshPeerRecord> snapshot_mesh_records(const PeerAddressBook& book,
                                                  const LanPeerTable& table, std::uint64_t now_ms);

// The snapshot as this machine tells it to another machine, which merges every record as one of
// the user's own machines: without the machines known only from a beacon (an address book entry
// heard, whose LAN peer table entry is a beacon's or gone), since anyone on the network can send
// one. Entries the user entered, that a connection proved or that a mesh peer passed on (while
// the node's own record of them lasts) are kept.
std::vector<MeshPeerRecord> mesh_records_to_offer(const PeerAddressBook& book,
                                                  const LanPeerTable& table, std::uint64_t now_ms);

// What one gossip call carries to the peer.
struct MeshGossipRequest {
  std::string sender_label;
  std::vector<std::string> sender_addrs;
  bool sender_is_hub = false;
  std::vector<MeshPeerRecord> known_peers;
};

struct MeshGossipPeer {
  std::string node_id;  // the peer called
  bool is_hub = false;  // whether this machine announces itself as a hub
  std::string device_name;
  std::vector<std::string> own_addrs;  // this node's direct addresses; empty without endpoint
  std::vector<MeshPeerRecord> snapshot;
  // Makes the call; the peer's "mesh_peers", or the call's failure unchanged.
  std::function<boost::asio::awaitable<base::Result<std::vector<MeshPeerRecord>>>(
      std::string node_id, MeshGossipRequest request)>
      call;
  // Merges an answer into the node's tables (own and invalid records are the merge's to skip).
  std::function<void(const std::vector<MeshPeerRecord>&)> merge;
};

// One exchange: the answer as received (records the merge skipped included), merged first; a
// failed call merges nothing and is returned as it came.
boost::asio::awaitable<base::Result<std::vector<MeshPeerRecord>>> gossip_with_peer(
    MeshGossipPeer peer);

}  // namespace varmello::sync
