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

std::vector<MeshPeerRecord> snapshot_mesh_records(const PeerAddressBook& book,
                                                  const LanPeerTable& table, std::uint64_t now_ms) {
  return book.read([&](const PeerAddressBook::Map& addresses) {
    return table.read([&](const LanPeerTable::Map& peers) {
      std::vector<MeshPeerRecord> records;
      for (const auto& [key, entry] : addresses) {
        MeshPeerRecord record;
        record.addrs = direct_address_texts(entry.address);
        if (record.addrs.empty()) continue;
        record.node_id = key;
        if (auto found = peers.find(key); found != peers.end()) {
          record.label = found->second.device_name;
          record.is_hub = found->second.os == "mesh-hub";
          record.last_seen_ms = found->second.last_seen_ms;
        } else {
          record.last_seen_ms = now_ms;
        }
        records.push_back(std::move(record));
      }
      return records;
    });
  });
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
