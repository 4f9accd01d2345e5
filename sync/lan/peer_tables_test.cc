#include "sync/lan/peer_tables.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace varmello::sync {
namespace {

DiscoveredRemotePeer peer_seen_at(std::string node_id, std::uint64_t last_seen_ms) {
  DiscoveredRemotePeer peer;
  peer.node_id = std::move(node_id);
  peer.short_id = discovery_short_id(peer.node_id);
  peer.device_name = "d";
  peer.os = "o";
  peer.display_count = 1;
  peer.transport = "lan";
  peer.last_seen_ms = last_seen_ms;
  return peer;
}

net::SocketAddress address(std::string_view text) { return *net::SocketAddress::parse(text); }

TEST(LanPeerTable, PruningRemovesEntriesTwentyFiveSecondsOldOrOlderForGood) {
  LanPeerTable table;
  const std::uint64_t now = 1'000'000;
  table.upsert(peer_seen_at("fresh", now - 24'999));
  table.upsert(peer_seen_at("stale", now - 25'000));
  table.upsert(peer_seen_at("ahead", now + 50'000));  // a clock ahead of ours: age 0
  auto kept = table.prune_and_copy(now);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].first, "ahead");
  EXPECT_EQ(kept[1].first, "fresh");
  EXPECT_FALSE(table.find("stale").has_value());
  EXPECT_EQ(table.size(), 2u);
}

TEST(LanPeerTable, AReplacedRecordKeepsOneEntryUnderItsKey) {
  LanPeerTable table;
  table.upsert(peer_seen_at("n", 1));
  table.upsert(peer_seen_at("n", 2));
  table.upsert(" n", peer_seen_at("n", 3));  // keys are the texts as given
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find("n")->last_seen_ms, 2u);
  EXPECT_TRUE(table.remove("n"));
  EXPECT_FALSE(table.remove("n"));
}

TEST(LanPeerTable, TheNonWaitingFormsGiveUpWhileAnotherThreadReads) {
  LanPeerTable table;
  PeerAddressBook book;
  auto node = net::SecretKey::generate().public_key();
  std::promise<void> holding;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::thread reader([&] {
    book.read([&](const auto&) {
      table.read([&](const auto&) {
        holding.set_value();
        released.wait();
        return 0;
      });
      return 0;
    });
  });
  holding.get_future().wait();
  EXPECT_EQ(table.try_upsert("n", peer_seen_at("n", 1)), LanPeerTable::TryUpsert::busy);
  EXPECT_FALSE(book.try_upsert({node, std::nullopt, {address("10.0.0.1:1")}}, AddressTrust::heard));
  release.set_value();
  reader.join();
  EXPECT_EQ(table.try_upsert("n", peer_seen_at("n", 1)), LanPeerTable::TryUpsert::inserted);
  EXPECT_EQ(table.try_upsert("n", peer_seen_at("n", 2)), LanPeerTable::TryUpsert::replaced);
  EXPECT_EQ(book.try_upsert({node, std::nullopt, {address("10.0.0.1:1")}}, AddressTrust::heard),
            AddressUpdate::replaced);
}

TEST(PeerAddressBook, ALowerTrustNeverReplacesTheAddressesOfAHigherOne) {
  auto node = net::SecretKey::generate().public_key();
  const net::EndpointAddress proved{node, "https://relay.example/", {address("10.0.0.1:4000")}};
  const net::EndpointAddress forged{node, std::nullopt, {address("10.6.6.6:4000")}};
  struct Case {
    std::string name;
    AddressTrust first;
    AddressTrust second;
    AddressUpdate update;
    std::vector<std::string> addresses;
    AddressTrust trust_after;
  };
  for (const auto& c : std::vector<Case>{
           {"heard over heard",
            AddressTrust::heard,
            AddressTrust::heard,
            AddressUpdate::replaced,
            {"10.6.6.6:4000"},
            AddressTrust::heard},
           {"authenticated over heard",
            AddressTrust::heard,
            AddressTrust::authenticated,
            AddressUpdate::replaced,
            {"10.6.6.6:4000"},
            AddressTrust::authenticated},
           {"heard over authenticated",
            AddressTrust::authenticated,
            AddressTrust::heard,
            AddressUpdate::merged,
            {"10.0.0.1:4000", "10.6.6.6:4000"},
            AddressTrust::authenticated},
           {"heard over configured",
            AddressTrust::configured,
            AddressTrust::heard,
            AddressUpdate::merged,
            {"10.0.0.1:4000", "10.6.6.6:4000"},
            AddressTrust::configured},
       }) {
    SCOPED_TRACE(c.name);
    PeerAddressBook book;
    EXPECT_EQ(book.upsert(proved, c.first), AddressUpdate::replaced);
    EXPECT_EQ(book.upsert(forged, c.second), c.update);
    auto entry = book.find_entry(node.to_string());
    ASSERT_TRUE(entry.has_value());
    std::vector<std::string> texts;
    for (const auto& a : entry->address.direct_addresses) texts.push_back(a.to_string());
    EXPECT_EQ(texts, c.addresses);
    EXPECT_EQ(entry->trust, c.trust_after);
    if (c.update == AddressUpdate::merged) {
      EXPECT_EQ(entry->address.relay_url, proved.relay_url);
      // The same forged addresses again change nothing.
      EXPECT_EQ(book.upsert(forged, c.second), AddressUpdate::unchanged);
    }
  }
}

TEST(PeerAddressBook, EntriesAreKeyedByTheCanonicalNodeIdAndHoldAtMostEightAddresses) {
  auto node = net::SecretKey::generate().public_key();
  PeerAddressBook book;
  net::EndpointAddress many{node, std::nullopt, {}};
  for (int i = 1; i <= 12; ++i)
    many.direct_addresses.push_back(address("10.0.0." + std::to_string(i) + ":1"));
  book.upsert(many, AddressTrust::heard);
  EXPECT_EQ(book.find(node.to_string())->direct_addresses.size(), PeerAddressBook::kMaxAddresses);
  book.upsert({node, std::nullopt, {address("10.0.0.1:1")}}, AddressTrust::authenticated);
  book.upsert(many, AddressTrust::heard);
  EXPECT_EQ(book.find(node.to_string())->direct_addresses.size(), PeerAddressBook::kMaxAddresses);
  EXPECT_EQ(book.find(node.to_string())->direct_addresses.front().to_string(), "10.0.0.1:1");
  EXPECT_EQ(book.size(), 1u);
  EXPECT_TRUE(book.remove(node.to_string()));
  EXPECT_FALSE(book.find(node.to_string()).has_value());
}

}  // namespace
}  // namespace varmello::sync
