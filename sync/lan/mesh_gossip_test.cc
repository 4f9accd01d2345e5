#include "sync/lan/mesh_gossip.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <map>
#include <optional>
#include <set>

namespace varmello::sync {
namespace {

namespace asio = boost::asio;

net::SocketAddress address(std::string_view text) { return *net::SocketAddress::parse(text); }

DiscoveredRemotePeer lan_entry(std::string node_id, std::string os, std::uint64_t seen) {
  DiscoveredRemotePeer peer;
  peer.node_id = std::move(node_id);
  peer.device_name = "label of " + peer.node_id.substr(0, 4);
  peer.os = std::move(os);
  peer.display_count = 1;
  peer.transport = "vpn_static";
  peer.last_seen_ms = seen;
  return peer;
}

TEST(MeshSnapshot, ListsDirectlyDialablePeersWithTheirLanLabels) {
  auto hub = net::SecretKey::generate().public_key();
  auto capital = net::SecretKey::generate().public_key();
  auto bare = net::SecretKey::generate().public_key();
  auto relayed = net::SecretKey::generate().public_key();
  PeerAddressBook book;
  LanPeerTable table;
  book.upsert(
      {hub, std::nullopt, {address("[::1]:9"), address("10.0.0.9:2"), address("10.0.0.5:4000")}},
      AddressTrust::configured);
  book.upsert({capital, std::nullopt, {address("10.0.0.6:1")}}, AddressTrust::heard);
  book.upsert({bare, std::nullopt, {address("10.0.0.7:1")}}, AddressTrust::heard);
  book.upsert({relayed, "https://relay.example/", {}}, AddressTrust::heard);
  table.upsert(lan_entry(hub.to_string(), "mesh-hub", 11));
  table.upsert(lan_entry(capital.to_string(), "Mesh-Hub", 12));

  auto records = snapshot_mesh_records(book, table, 999);
  ASSERT_EQ(records.size(), 3u);
  std::map<std::string, MeshPeerRecord> by_id;
  for (const auto& r : records) by_id[r.node_id] = r;
  EXPECT_EQ(by_id[hub.to_string()], (MeshPeerRecord{hub.to_string(),
                                                    "label of " + hub.to_string().substr(0, 4),
                                                    {"10.0.0.5:4000", "10.0.0.9:2", "[::1]:9"},
                                                    true,
                                                    11}));
  EXPECT_FALSE(by_id[capital.to_string()].is_hub);
  EXPECT_EQ(by_id[bare.to_string()],
            (MeshPeerRecord{bare.to_string(), "", {"10.0.0.7:1"}, false, 999}));
  EXPECT_EQ(by_id.count(relayed.to_string()), 0u);
}

// What a node tells another machine: every entry the user entered, a connection proved or a mesh
// peer passed on while the node's record of it lasts; no machine known only from its beacon.
TEST(MeshSnapshot, OffersNoMachineKnownOnlyFromItsBeacon) {
  struct Case {
    std::string name;
    AddressTrust trust;
    std::optional<std::string> record_transport;  // the LAN peer table entry, if any
    bool offered;
  };
  const std::vector<Case> cases = {
      {"entered", AddressTrust::configured, std::nullopt, true},
      {"proved", AddressTrust::authenticated, std::string("vpn_static"), true},
      {"passed on", AddressTrust::heard, std::string("vpn_static"), true},
      {"beacon", AddressTrust::heard, std::string(kLanTransport), false},
      {"beacon gone stale", AddressTrust::heard, std::nullopt, false},
      {"entered, then heard", AddressTrust::configured, std::string(kLanTransport), true},
  };
  PeerAddressBook book;
  LanPeerTable table;
  std::map<std::string, const Case*> by_id;
  for (const Case& item : cases) {
    auto key = net::SecretKey::generate().public_key();
    book.upsert({key, std::nullopt, {address("10.0.0.9:2")}}, item.trust);
    if (item.record_transport) {
      DiscoveredRemotePeer record = lan_entry(key.to_string(), "vpn", 7);
      record.transport = *item.record_transport;
      table.upsert(std::move(record));
    }
    by_id[key.to_string()] = &item;
  }
  EXPECT_EQ(snapshot_mesh_records(book, table, 9).size(), cases.size());
  std::set<std::string> offered;
  for (const MeshPeerRecord& record : mesh_records_to_offer(book, table, 9)) {
    offered.insert(record.node_id);
  }
  for (const auto& [id, item] : by_id) {
    SCOPED_TRACE(item->name);
    EXPECT_EQ(offered.contains(id), item->offered);
  }
}

base::Result<std::vector<MeshPeerRecord>> run_gossip(MeshGossipPeer peer) {
  asio::io_context io;
  auto future = asio::co_spawn(io, gossip_with_peer(std::move(peer)), asio::use_future);
  io.run();
  return future.get();
}

TEST(MeshGossip, SendsItsOwnDataAndMergesWhatTheAnswerHolds) {
  MeshGossipPeer peer;
  peer.node_id = "target";
  peer.is_hub = true;
  peer.device_name = "desk";
  peer.own_addrs = {"10.0.0.1:5000"};
  peer.snapshot = {MeshPeerRecord{"known", "", {"10.0.0.2:1"}, false, 1}};
  std::string called;
  MeshGossipRequest sent;
  const std::vector<MeshPeerRecord> answer = {{"self", "", {}, false, 0},
                                              {"other", "x", {"10.0.0.3:1"}, true, 5}};
  peer.call =
      [&](std::string node_id,
          MeshGossipRequest request) -> asio::awaitable<base::Result<std::vector<MeshPeerRecord>>> {
    called = node_id;
    sent = request;
    co_return answer;
  };
  std::vector<MeshPeerRecord> merged;
  peer.merge = [&](const std::vector<MeshPeerRecord>& records) { merged = records; };
  auto result = run_gossip(peer);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, answer);
  EXPECT_EQ(merged, answer);
  EXPECT_EQ(called, "target");
  EXPECT_EQ(sent.sender_label, "desk");
  EXPECT_EQ(sent.sender_addrs, std::vector<std::string>{"10.0.0.1:5000"});
  EXPECT_TRUE(sent.sender_is_hub);
  EXPECT_EQ(sent.known_peers, peer.snapshot);

  // An unreachable peer: its failure comes back unchanged and nothing is merged.
  merged.clear();
  peer.call = [](std::string,
                 MeshGossipRequest) -> asio::awaitable<base::Result<std::vector<MeshPeerRecord>>> {
    co_return base::Error::io("Corvastine P2P végpont nincs elindítva");
  };
  auto failed = run_gossip(peer);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "Corvastine P2P végpont nincs elindítva");
  EXPECT_TRUE(merged.empty());
}

}  // namespace
}  // namespace varmello::sync
