#include "sync/lan/mesh_gossip.h"

#include <algorithm>

namespace varmello::sync {

std::vector<std::string> direct_address_texts(const net::EndpointAddress& address) {
  std::vector<net::SocketAddress> sorted = address.direct_addresses;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::string> texts;
  texts.reserve(sorted.size());
  for (const auto& direct : sorted) texts.push_back(direct.to_string());
  return texts;
}

namespace {

enum class Offer { every_entry, vouched_entries };

// Whether another machine may be told of an entry: a heard one only when the node made a record
// of it itself (a mesh peer's hearsay), never one a beacon alone brought.
bool vouched_for(const PeerAddressEntry& entry, const DiscoveredRemotePeer* record) {
  if (entry.trust != AddressTrust::heard) return true;
  return record != nullptr && record->transport != kLanTransport;
}

std::vector<MeshPeerRecord> mesh_records(const PeerAddressBook& book, const LanPeerTable& table,
                                         std::uint64_t now_ms, Offer offer) {
  return book.read([&](const PeerAddressBook::Map& addresses) {
    return table.read([&](const LanPeerTable::Map& peers) {
      std::vector<MeshPeerRecord> records;
      for (const auto& [key, entry] : addresses) {
        auto found = peers.find(key);
        const DiscoveredRemotePeer* record = found == peers.end() ? nullptr : &found->second;
        if (offer == Offer::vouched_entries && !vouched_for(entry, record)) continue;
        MeshPeerRecord mesh;
        mesh.addrs = direct_address_texts(entry.address);
        if (mesh.addrs.empty()) continue;
        mesh.node_id = key;
        if (record != nullptr) {
          mesh.label = record->device_name;
          mesh.is_hub = record->os == "mesh-hub";
          mesh.last_seen_ms = record->last_seen_ms;
        } else {
          mesh.last_seen_ms = now_ms;
        }
        records.push_back(std::move(mesh));
      }
      return records;
    });
  });
}

}  // namespace

std::vector<MeshPeerRecord> snapshot_mesh_records(const PeerAddressBook& book,
                                                  const LanPeerTable& table, std::uint64_t now_ms) {
  return mesh_records(book, table, now_ms, Offer::every_entry);
}

std::vector<MeshPeerRecord> mesh_records_to_offer(const PeerAddressBook& book,
                                                  const LanPeerTable& table, std::uint64_t now_ms) {
  return mesh_records(book, table, now_ms, Offer::vouched_entries);
}

boost::asio::awaitable<base::Result<std::vector<MeshPeerRecord>>> gossip_with_peer(
    MeshGossipPeer peer) {
  MeshGossipRequest request;
  request.sender_label = std::move(peer.device_name);
  request.sender_addrs = std::move(peer.own_addrs);
  request.sender_is_hub = peer.is_hub;
  request.known_peers = std::move(peer.snapshot);
  auto answer = co_await peer.call(peer.node_id, std::move(request));
  if (!answer) co_return answer;
  if (peer.merge) peer.merge(*answer);
  co_return answer;
}

}  // namespace varmello::sync
