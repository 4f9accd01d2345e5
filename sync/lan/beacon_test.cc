/*
 * Exercises LAN discovery from both ends: what a beacon says and where it is sent, what a received
 * datagram does to the peer table and the address book, and finally sender and receiver talking
 * over loopback. Most reception cases build a datagram with beacon_text and pass it straight to
 * handle_beacon_datagram with a made-up source and time, so they need no socket, thread or
 * waiting. The thread tests start a BeaconReceiver on an ephemeral port and poll its effects,
 * because the work happens on another thread. Node ids are generated afresh, so results are
 * compared with the ids of the same run and not with fixed text.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "net/egress_gate.h"
#include "net/net_test_support.h"
#include "sync/lan/beacon_addresses.h"
#include "sync/lan/beacon_receiver.h"
#include "sync/lan/beacon_sender.h"
#include "sync/lan/identity_tags.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so callers must pass well-formed text: a.b.c.d:port,
// or [v6]:port.
net::SocketAddress address(std::string_view text) { return *net::SocketAddress::parse(text); }

// Keeps order and duplicates, so a comparison with the result checks both, and a failed one prints
// readable addresses.
std::vector<std::string> texts(const std::vector<net::SocketAddress>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

// Both secrets are set, so a beacon made from this identity has both tags. The share grants stay
// empty; a test that needs hints adds its own.
LanIdentity identity_of(const net::NodeId& node) {
  LanIdentity identity;
  identity.node_id = node.to_string();
  identity.device_name = "desk";
  identity.os = "linux x86_64";
  identity.display_count = 0;
  identity.account_secret = sha256_hex("account secret");
  identity.sync_key_hash = sha256_hex("sync key");
  identity.user_name = "Anna";
  identity.verified = true;
  return identity;
}

// Covers the sender's side without a socket: which grants are announced, and that a listener
// holding the same secret recognises the tags.
TEST(BeaconFill, AnnouncesLiveGrantsAndTagsOfItsOwnNode) {
  auto node = net::SecretKey::generate().public_key();
  LanIdentity identity = identity_of(node);
  const std::uint64_t now = 1'700'000'000'000;
  // Two things decide whether a grant is live: its time must lie after now, and its state must
  // allow it. The first grant ends exactly at now and is already over; the second and third end 1
  // ms later and count; the fourth has the same time but is denied.
  identity.share_grants = {{"111111111111", now, "waiting"},
                           {"222222222222", now + 1, "waiting"},
                           {"333333333333", now + 1, "active"},
                           {"444444444444", now + 1, "denied"}};
  LanBeaconPacket beacon = fill_beacon(identity, 4433, {"10.0.0.5"}, now);
  EXPECT_EQ(beacon.v, 2);
  EXPECT_EQ(beacon.display_count, 0u);  // sent as stored
  EXPECT_EQ(beacon.endpoint_port, 4433);
  // The hints come in the order of the grants, and each is computed with the node id, so the
  // listener needs that id as well as the code to recognise one.
  EXPECT_EQ(
      beacon.share_code_hashes,
      (std::vector<std::string>{share_code_discovery_hint(identity.node_id, "222222222222"),
                                share_code_discovery_hint(identity.node_id, "333333333333")}));
  // 1'700'000'000'000 ms lies 20 s into a minute counted from the epoch, so the beacon is heard at
  // second 50 of the same minute. Moving either number could put sending and hearing into
  // different minutes.
  DiscoveredRemotePeer heard = beacon_to_peer(beacon, now + 30'000);
  // Each of these two calls passes just one secret, so a match shows that this tag is enough by
  // itself.
  EXPECT_TRUE(peer_matches_identity(heard, identity.account_secret, ""));
  EXPECT_TRUE(peer_matches_identity(heard, "", identity.sync_key_hash));
  // The same tags under another node id are not ours.
  heard.node_id = net::SecretKey::generate().public_key().to_string();
  // Both secrets are right here, so only the changed node id can make the match fail: tags copied
  // from another machine's beacon prove nothing.
  EXPECT_FALSE(peer_matches_identity(heard, identity.account_secret, identity.sync_key_hash));
  EXPECT_EQ(beacon.lan_ips, std::vector<std::string>{"10.0.0.5"});
  identity.account_secret.clear();
  EXPECT_EQ(fill_beacon(identity, 0, {}, now).account_tag, "");
}

// A gate in the local-only mode that allows the private ranges of the test's addresses.
class LocalOnlyGate final : public net::EgressGate {
 public:
  // Grants every request, whatever the service and target. Narrowing by address is left to
  // allows_address, which is the part these tests depend on.
  std::expected<net::EgressPermit, net::EgressDenial> admit(std::string_view,
                                                            std::string_view) const override {
    return net::EgressPermit{.local_only = true};
  }
  bool local_only() const override { return true; }
  bool allows_address(std::string_view address) const override {
    return address.starts_with("192.168.") || address.starts_with("10.");
  }
  net::EgressDenial refuse(std::string_view service, std::string_view target) const override {
    return {std::string(service), std::string(target), "refused by the test"};
  }
};

// A machine with a public address (its prefix need not be /24): in the local-only mode no beacon
// goes to a.b.c.255 of it, which may be a host of the internet; the limited broadcast and the
// private networks' broadcasts still go.
TEST(BeaconAddresses, LocalOnlyModeSendsNoBeaconTowardsAPublicNetwork) {
  const std::vector<std::string> lan_ips = {"203.0.113.7", "192.168.1.10", "10.0.0.5"};
  // The comparison case, without the gate: the limited broadcast first, then one destination for
  // each address in the order given, the public one included.
  EXPECT_EQ(texts(beacon_destinations(lan_ips, 47839)),
            (std::vector<std::string>{"255.255.255.255:47839", "203.0.113.255:47839",
                                      "192.168.1.255:47839", "10.0.0.255:47839"}));
  // Takes effect from here to the end of the test, so the call above must stay above it.
  net::testing::ScopedGate local_only(std::make_shared<const LocalOnlyGate>());
  EXPECT_EQ(texts(beacon_destinations(lan_ips, 47839)),
            (std::vector<std::string>{"255.255.255.255:47839", "192.168.1.255:47839",
                                      "10.0.0.255:47839"}));
}

TEST(BeaconAddresses, PortsAddressesAndDestinations) {
  // With no bound address the port is 0, which a receiver takes to mean that there is nothing to
  // dial.
  EXPECT_EQ(beacon_endpoint_port({}), 0);
  // An IPv4 binding wins even when it comes second, because beacons announce IPv4 addresses; the
  // IPv6 port is used only when there is no other, as the next case shows.
  EXPECT_EQ(beacon_endpoint_port({address("[::]:7000"), address("0.0.0.0:7001")}), 7001);
  EXPECT_EQ(beacon_endpoint_port({address("[::]:7000")}), 7000);
  EXPECT_EQ(beacon_lan_ips({"192.168.1.10"},
                           {address("0.0.0.0:1"), address("127.0.0.1:1"), address("192.168.1.10:1"),
                            address("10.0.0.5:1"), address("[fe80::1]:1")}),
            (std::vector<std::string>{"192.168.1.10", "10.0.0.5"}));
  EXPECT_EQ(texts(beacon_destinations({"192.168.1.10", "10.0.0.5", "bad", "10.0.0.7"}, 47839)),
            (std::vector<std::string>{"255.255.255.255:47839", "192.168.1.255:47839",
                                      "10.0.0.255:47839", "10.0.0.255:47839"}));
  EXPECT_EQ(texts(beacon_destinations({}, 47839)),
            std::vector<std::string>{"255.255.255.255:47839"});
  // Loopback gets the same treatment as other addresses, its last number becoming 255. The sender
  // tests at the end rely on this to reach a receiver without leaving the machine.
  EXPECT_EQ(texts(beacon_destinations({"127.0.0.1"}, 5, LimitedBroadcast::skip)),
            std::vector<std::string>{"127.0.0.255:5"});
  // What is found depends on the machine running the test, perhaps nothing at all, so only the
  // kind of address is checked and an empty result passes.
  for (const auto& found : detect_local_lan_ipv4s()) {
    auto parsed = net::SocketAddress::from_ip(found, 0);
    ASSERT_TRUE(parsed.has_value()) << found;
    EXPECT_TRUE(parsed->is_ipv4() && !parsed->is_loopback() && !parsed->is_unspecified());
  }
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char may hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The two stores that one datagram may change. Each case makes its own pair, so no entry carries
// over.
struct Tables {
  LanPeerTable table;
  PeerAddressBook book;
};

// Goes through encode_beacon, as the sender's datagrams do. The tags and share hints stay at their
// defaults, since the reception tests do not look at them; the device name serves to tell which of
// several beacons was stored.
std::string beacon_text(const std::string& node_id, std::uint16_t port,
                        std::vector<std::string> lan_ips, std::string device = "peer") {
  LanBeaconPacket beacon;
  beacon.node_id = node_id;
  beacon.device_name = std::move(device);
  beacon.os = "linux x86_64";
  beacon.display_count = 1;
  beacon.endpoint_port = port;
  beacon.lan_ips = std::move(lan_ips);
  return encode_beacon(beacon);
}

TEST(BeaconReception, RecordsOtherMachinesAndTheirDialableAddresses) {
  const std::string own = net::SecretKey::generate().public_key().to_string();
  const std::string peer = net::SecretKey::generate().public_key().to_string();
  // One datagram, its source and the expected effect. The cases for ports 1023 and 1024 mark the
  // exact limit below which a peer is listed but gets no address.
  struct Case {
    std::string name;
    std::string datagram;
    std::string from;
    BeaconOutcome outcome;
    std::vector<std::string> addresses;  // in the book afterwards
  };
  for (const auto& c : std::vector<Case>{
           {"own beacon", beacon_text(own, 4000, {}), "10.0.0.2:47839", BeaconOutcome::dropped, {}},
           {"no node id", beacon_text("", 4000, {}), "10.0.0.2:47839", BeaconOutcome::dropped, {}},
           {"not a beacon", "{}", "10.0.0.2:47839", BeaconOutcome::dropped, {}},
           {"port 0",
            beacon_text(peer, 0, {"10.0.0.3"}),
            "10.0.0.2:47839",
            BeaconOutcome::recorded,
            {}},
           {"a port below 1024 (a name server's, say)",
            beacon_text(peer, 53, {"10.0.0.3"}),
            "10.0.0.2:47839",
            BeaconOutcome::recorded,
            {}},
           {"port 1023",
            beacon_text(peer, 1023, {}),
            "10.0.0.2:47839",
            BeaconOutcome::recorded,
            {}},
           {"port 1024",
            beacon_text(peer, 1024, {}),
            "10.0.0.2:47839",
            BeaconOutcome::recorded_with_address,
            {"10.0.0.2:1024"}},
           {"not an endpoint id",
            beacon_text("peer-x", 4000, {}),
            "10.0.0.2:47839",
            BeaconOutcome::dropped,
            {}},
           {"own id in upper case",
            beacon_text(upper(own), 4000, {}),
            "10.0.0.2:47839",
            BeaconOutcome::dropped,
            {}},
           {"upper-case and padded id",
            beacon_text("  " + upper(peer) + " ", 4000, {}),
            "10.0.0.2:47839",
            BeaconOutcome::recorded_with_address,
            {"10.0.0.2:4000"}},
           {"multicast and broadcast addresses",
            beacon_text(peer, 4000,
                        {"224.0.0.251", "239.255.255.250", "255.255.255.255", "10.0.0.255",
                         "0.1.2.3", "ff02::1", "10.0.0.9", "fd00::9"}),
            "10.0.0.2:47839",
            BeaconOutcome::recorded_with_address,
            {"10.0.0.2:4000", "10.0.0.9:4000", "[fd00::9]:4000"}},
           {"from a broadcast address",
            beacon_text(peer, 4000, {}),
            "192.168.1.255:47839",
            BeaconOutcome::recorded,
            {}},
           {"loopback only",
            beacon_text(peer, 4000, {"127.0.0.1"}),
            "127.0.0.1:47839",
            BeaconOutcome::recorded,
            {}},
           {"source repeated",
            beacon_text(peer, 4000, {"10.0.0.2", " 10.0.0.9 ", "0.0.0.0"}),
            "10.0.0.2:5555",
            BeaconOutcome::recorded_with_address,
            {"10.0.0.2:4000", "10.0.0.9:4000"}},
       }) {
    SCOPED_TRACE(c.name);
    Tables tables;
    auto outcome =
        handle_beacon_datagram(c.datagram, address(c.from), own, tables.table, tables.book, 77)
            .outcome;
    EXPECT_EQ(outcome, c.outcome);
    // A refused address does not cost the machine its listing: only a dropped beacon leaves the
    // table empty.
    EXPECT_EQ(tables.table.size(), c.outcome == BeaconOutcome::dropped ? 0u : 1u);
    if (c.outcome != BeaconOutcome::dropped) {
      // Filed under the canonical text only, whatever form the beacon used.
      ASSERT_TRUE(tables.table.find(peer).has_value());
      EXPECT_EQ(tables.table.find(peer)->node_id, peer);
    }
    auto entry = tables.book.find(peer);
    // A missing book entry and an entry without addresses both read as an empty list, so the
    // recorded cases accept either.
    std::vector<std::string> held =
        entry ? texts(entry->direct_addresses) : std::vector<std::string>{};
    EXPECT_EQ(held, c.addresses);
  }
}

// A beacon from a sender outside the private networks is heard in the local-only mode as well
// (another program on this machine sends from its address, which need not be a private one):
// the machine is listed and its addresses kept, and the dials are held to the addresses the
// mode allows.
TEST(BeaconReception, LocalOnlyModeHearsEveryBeaconAndDialsOnlyAllowedAddresses) {
  const std::string own = net::SecretKey::generate().public_key().to_string();
  const std::string peer = net::SecretKey::generate().public_key().to_string();
  // Separates what the book holds from what may be dialled out of it; the two lists differ only
  // where the mode forbids an address.
  struct Case {
    std::string from;
    bool local_only;
    std::vector<std::string> addresses;
    std::vector<std::string> dialable;
  };
  for (const auto& c : std::vector<Case>{
           {"203.0.113.9:47839",
            false,
            {"203.0.113.9:4000", "10.0.0.9:4000"},
            {"203.0.113.9:4000", "10.0.0.9:4000"}},
           {"203.0.113.9:47839", true, {"203.0.113.9:4000", "10.0.0.9:4000"}, {"10.0.0.9:4000"}},
           {"10.0.0.2:47839",
            true,
            {"10.0.0.2:4000", "10.0.0.9:4000"},
            {"10.0.0.2:4000", "10.0.0.9:4000"}},
       }) {
    SCOPED_TRACE(c.from + (c.local_only ? " local-only" : ""));
    // The optional lets the gate be installed for some cases only and still last to the end of the
    // iteration, when it is removed again before the next case.
    std::optional<net::testing::ScopedGate> gate;
    if (c.local_only) gate.emplace(std::make_shared<const LocalOnlyGate>());
    Tables tables;
    auto outcome = handle_beacon_datagram(beacon_text(peer, 4000, {"10.0.0.9"}), address(c.from),
                                          own, tables.table, tables.book, 77)
                       .outcome;
    EXPECT_EQ(outcome, BeaconOutcome::recorded_with_address);
    EXPECT_EQ(tables.table.size(), 1u);
    auto entry = tables.book.find(peer);
    ASSERT_TRUE(entry);
    EXPECT_EQ(texts(entry->direct_addresses), c.addresses);
    // The mode narrows the list here, at the dial, and not when the beacon is stored. The public
    // address therefore stays in the book and needs no new beacon to be usable once the mode is
    // off.
    EXPECT_EQ(texts(net::dialable_addresses(entry->direct_addresses)), c.dialable);
  }
}

TEST(BeaconReception, ALaterBeaconReplacesTheRecordButNeverAProvenPeersAddresses) {
  const std::string own = net::SecretKey::generate().public_key().to_string();
  auto node = net::SecretKey::generate().public_key();
  const std::string peer = node.to_string();
  Tables tables;
  handle_beacon_datagram(beacon_text(peer, 4000, {}, "first"), address("10.0.0.2:1"), own,
                         tables.table, tables.book, 10);
  handle_beacon_datagram(beacon_text(peer, 4001, {}, "second"), address("10.0.0.3:1"), own,
                         tables.table, tables.book, 20);
  EXPECT_EQ(tables.table.find(peer)->device_name, "second");
  EXPECT_EQ(tables.table.find(peer)->last_seen_ms, 20u);
  EXPECT_EQ(texts(tables.book.find(peer)->direct_addresses),
            std::vector<std::string>{"10.0.0.3:4001"});
  // A connection proved the peer at 10.0.0.3; a forged beacon from elsewhere cannot move it.
  tables.book.upsert({node, std::nullopt, {address("10.0.0.3:4001")}}, AddressTrust::authenticated);
  handle_beacon_datagram(beacon_text(peer, 4000, {}, "forged"), address("10.6.6.6:1"), own,
                         tables.table, tables.book, 30);
  auto entry = tables.book.find_entry(peer);
  // Looks at the first address only: what matters is that the proven one keeps its place at the
  // front and that the entry keeps its trust.
  EXPECT_EQ(entry->address.direct_addresses.front().to_string(), "10.0.0.3:4001");
  EXPECT_EQ(entry->trust, AddressTrust::authenticated);
}

TEST(BeaconReception, AForgedBeaconNeitherReplacesAProvenPeerNorCrowdsOutItsLaterAddresses) {
  const std::string own = net::SecretKey::generate().public_key().to_string();
  auto node = net::SecretKey::generate().public_key();
  const std::string peer = node.to_string();
  Tables tables;
  // The proof comes before any beacon, so the peer is known to the book but not yet listed in the
  // table.
  tables.book.upsert({node, std::nullopt, {address("10.0.0.3:4001")}}, AddressTrust::authenticated);
  // Sent from port 1 while the proven address has port 4001: only the IP of the source has to
  // match for the beacon to be accepted.
  handle_beacon_datagram(beacon_text(peer, 4001, {}, "genuine"), address("10.0.0.3:1"), own,
                         tables.table, tables.book, 10);
  // The forger claims the id from elsewhere, with a full list of addresses of its own.
  std::vector<std::string> forged_ips;
  for (int i = 1; i <= 10; ++i) forged_ips.push_back("10.6.6." + std::to_string(i));
  auto forged = handle_beacon_datagram(beacon_text(peer, 4001, forged_ips, "forged"),
                                       address("10.6.6.6:1"), own, tables.table, tables.book, 20);
  EXPECT_EQ(forged.outcome, BeaconOutcome::unproven_source);
  EXPECT_EQ(tables.table.find(peer)->device_name, "genuine");
  // The time stays at 10 and does not move to 20. Otherwise forged beacons could keep a machine
  // listed long after it had gone, since heard entries are removed by age.
  EXPECT_EQ(tables.table.find(peer)->last_seen_ms, 10u);
  auto entry = tables.book.find_entry(peer);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->address.direct_addresses.front().to_string(), "10.0.0.3:4001");
  EXPECT_LE(entry->address.direct_addresses.size(), PeerAddressBook::kMaxAddresses);

  // The peer's own next beacon, from its proven address, brings a second address: it takes
  // the place of the forged ones instead of finding the entry full.
  handle_beacon_datagram(beacon_text(peer, 4001, {"10.0.0.4"}, "genuine again"),
                         address("10.0.0.3:1"), own, tables.table, tables.book, 30);
  EXPECT_EQ(tables.table.find(peer)->device_name, "genuine again");
  // An exact comparison: no forged address may remain, the proven one stays first, and the newly
  // announced one follows it.
  EXPECT_EQ(texts(tables.book.find(peer)->direct_addresses),
            (std::vector<std::string>{"10.0.0.3:4001", "10.0.0.4:4001"}));
  EXPECT_EQ(tables.book.find_entry(peer)->trust, AddressTrust::authenticated);

  // An address the user entered (a VPN one, say) says nothing of where the peer's beacons come
  // from: they still refresh its record.
  auto vpn = net::SecretKey::generate().public_key();
  tables.book.upsert({vpn, std::nullopt, {address("100.64.0.9:4001")}}, AddressTrust::configured);
  handle_beacon_datagram(beacon_text(vpn.to_string(), 4001, {}, "on the lan"),
                         address("10.0.0.8:1"), own, tables.table, tables.book, 40);
  handle_beacon_datagram(beacon_text(vpn.to_string(), 4001, {}, "renamed"), address("10.0.0.8:1"),
                         own, tables.table, tables.book, 50);
  EXPECT_EQ(tables.table.find(vpn.to_string())->device_name, "renamed");
}

TEST(BeaconReception, AFloodOfFreshIdsIsCappedAndHeardEntriesAgeOut) {
  const std::string own = net::SecretKey::generate().public_key().to_string();
  const std::uint64_t start = 1'700'000'000'000;
  Tables tables;
  // A machine the user entered is in both tables before the flood.
  auto kept = net::SecretKey::generate().public_key();
  // Dated at the very start of the flood, so by age alone this entry would be among the first to
  // go. Its trust is what keeps it.
  tables.book.upsert({kept, std::nullopt, {address("10.0.0.7:4000")}}, AddressTrust::configured,
                     start);
  // Entered directly with a transport other than the "lan" of heard machines, and as old as the
  // first beacon of the flood, so that age cannot explain its survival.
  DiscoveredRemotePeer entered{.node_id = kept.to_string(),
                               .short_id = discovery_short_id(kept.to_string()),
                               .device_name = "entered",
                               .os = "vpn",
                               .display_count = 1,
                               .transport = "vpn_static",
                               .last_seen_ms = start};
  tables.table.upsert(entered);

  // More ids than the book can hold, so it must evict many times over and not just once.
  const std::size_t flood = PeerAddressBook::kMaxEntries + 1'500;
  std::string last;
  for (std::size_t i = 0; i < flood; ++i) {
    last = net::SecretKey::generate().public_key().to_string();
    std::string ip = "10.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
    // The time grows by 1 ms with each beacon, which gives a clear order of age for choosing what
    // to evict.
    handle_beacon_datagram(beacon_text(last, 4000, {}), address(ip + ":1"), own, tables.table,
                           tables.book, start + i);
  }
  EXPECT_LE(tables.table.size(), LanPeerTable::kMaxEntries);
  EXPECT_LE(tables.book.size(), PeerAddressBook::kMaxEntries);
  // The newest beacon found room; the oldest heard ones made it.
  EXPECT_TRUE(tables.table.find(last).has_value());
  EXPECT_TRUE(tables.book.find(last).has_value());
  // Checks the name as well as the presence: the record must be the one entered, untouched by the
  // flood.
  EXPECT_EQ(tables.table.find(kept.to_string())->device_name, "entered");
  EXPECT_TRUE(tables.book.find(kept.to_string()).has_value());

  // Once the flood is over, heard entries go by age; what the user entered stays.
  const std::uint64_t after = start + flood;
  // The last beacon was heard at start + flood - 1, so even the newest heard entry is 1 ms past
  // the limit. The attempt must succeed, because no other thread is using the table.
  EXPECT_TRUE(tables.table.try_prune_heard(after + kLanPeerMaxAgeMs));
  EXPECT_EQ(tables.table.size(), 1u);
  // The book has its own age limit, so it needs its own, later time.
  EXPECT_TRUE(tables.book.try_prune_heard(after + kHeardAddressMaxAgeMs));
  EXPECT_EQ(tables.book.size(), 1u);
  EXPECT_TRUE(tables.book.find(kept.to_string()).has_value());
}

// No datagram is ever sent to this receiver, so the entries can go only if the thread prunes on
// its idle wake-ups too.
TEST(BeaconReceiverThread, PrunesHeardEntriesWhenNoBeaconComes) {
  // The order of these declarations matters. The receiver is declared last and so destroyed first,
  // which ends its thread before the override and the clock it reads go away.
  base::ManualClock clock(1'700'000'000'000);
  base::ScopedClockOverride override_clock(clock);
  auto table = std::make_shared<LanPeerTable>();
  auto book = std::make_shared<PeerAddressBook>();
  auto node = net::SecretKey::generate().public_key();
  // Fills the tables directly, before the thread exists, with the manual clock's time as the
  // moment of hearing.
  handle_beacon_datagram(beacon_text(node.to_string(), 4000, {}), address("10.0.0.2:1"),
                         net::SecretKey::generate().public_key().to_string(), *table, *book,
                         clock.now_ms());
  ASSERT_EQ(table->size(), 1u);
  ASSERT_EQ(book->size(), 1u);
  // The time-out runs in real time while ages follow the manual clock, so 20 ms makes the thread
  // look at the tables often without ageing anything.
  auto receiver = BeaconReceiver::start(net::SecretKey::generate().public_key().to_string(), table,
                                        book, {.port = 0, .receive_timeout = 20ms});
  ASSERT_TRUE(receiver.has_value()) << receiver.error();
  // The entry's age is now exactly the limit, so reaching the limit already counts as too old.
  clock.advance(std::chrono::milliseconds(kLanPeerMaxAgeMs));
  EXPECT_TRUE(base::testing::eventually([&] { return table->size() == 0; }, 10s));
  // Addresses are kept longer than listings: a machine that has fallen silent leaves the table
  // first and can still be dialled for a while.
  EXPECT_EQ(book->size(), 1u);
  clock.advance(std::chrono::milliseconds(kHeardAddressMaxAgeMs));
  EXPECT_TRUE(base::testing::eventually([&] { return book->size() == 0; }, 10s));
}

TEST(BeaconReceiverThread, ListensOnItsPortAndDropsWhatIsTooLongToDecode) {
  const std::string own = net::SecretKey::generate().public_key().to_string();
  const std::string peer = net::SecretKey::generate().public_key().to_string();
  auto table = std::make_shared<LanPeerTable>();
  auto book = std::make_shared<PeerAddressBook>();
  // Each listener gets its own tables unless the test passes the shared pair, so that only the
  // receiver under test can fill that pair.
  const auto listen = [&](std::uint16_t port, std::shared_ptr<LanPeerTable> into,
                           std::shared_ptr<PeerAddressBook> addresses) {
    return BeaconReceiver::start(own, std::move(into), std::move(addresses),
                                 {.port = port, .receive_timeout = 50ms});
  };
  // An ephemeral port is the receiver's alone: no second listener gets it.
  auto ephemeral = listen(0, std::make_shared<LanPeerTable>(), std::make_shared<PeerAddressBook>());
  ASSERT_TRUE(ephemeral.has_value()) << ephemeral.error();
  const std::uint16_t port = (*ephemeral)->port();
  // This attempt names the port and so asks for reuse, but it fails all the same: the first socket
  // was bound without reuse, and sharing needs the consent of both.
  EXPECT_FALSE(listen(port, std::make_shared<LanPeerTable>(), std::make_shared<PeerAddressBook>())
                   .has_value());
  // Assigning an error destroys the receiver held until now. That stops its thread and frees the
  // port, without which the next bind would fail.
  ephemeral = base::Error::internal("closed");
  // A given port is shared (address and port reuse), as two instances on one machine need.
  auto receiver = listen(port, table, book);
  ASSERT_TRUE(receiver.has_value()) << receiver.error();
  auto second = listen(port, std::make_shared<LanPeerTable>(), std::make_shared<PeerAddressBook>());
  EXPECT_TRUE(second.has_value()) << second.error();
  // Must happen before anything is sent. With two sockets on the port, a datagram could land in
  // the other one, the count of 2 would not be reached and the wait below would run out.
  second = base::Error::internal("closed");  // unicast datagrams would be shared between the two

  // The context is never run: the socket is used for blocking sends only.
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::v4());
  asio::ip::udp::endpoint target(asio::ip::make_address_v4("127.0.0.1"), (*receiver)->port());
  LanBeaconPacket long_beacon;
  long_beacon.node_id = net::SecretKey::generate().public_key().to_string();
  long_beacon.device_name = std::string(5000, 'x');
  long_beacon.display_count = 1;
  // Uses the plain JSON writer because encode_beacon would shorten the name, and the datagram
  // would then be an acceptable one.
  std::string too_long = base::json::to_json(long_beacon);  // not trimmed as a sender would
  // Sent ahead of the good beacon, so that the good one also shows the thread carries on after a
  // datagram it cannot decode.
  socket.send_to(asio::buffer(too_long), target);
  socket.send_to(asio::buffer(beacon_text(peer, 4000, {"192.168.7.7"})), target);
  // Dropped datagrams are counted too, so 2 means that both have been dealt with and the size
  // check below cannot come too early.
  ASSERT_TRUE(base::testing::eventually([&] { return (*receiver)->handled() >= 2; }, 10s));
  EXPECT_EQ(table->size(), 1u);
  ASSERT_TRUE(table->find(peer).has_value());
  EXPECT_EQ(table->find(peer)->transport, "lan");
  // From 127.0.0.1 only the announced LAN address is dialable.
  EXPECT_EQ(texts(book->find(peer)->direct_addresses),
            std::vector<std::string>{"192.168.7.7:4000"});
}

}  // namespace
}  // namespace varmello::sync

namespace varmello::sync {
namespace {

// The sender's beacons reach a receiver on this machine through 127.0.0.255 (the per-address
// destination of 127.0.0.1), on an ephemeral port.
class BeaconLoopbackTest : public ::testing::Test {
 protected:
  // The receiver gets an id of its own, different from node_; with the same one it would drop the
  // sender's beacons as its own. The context's thread starts before there is a sender, and work_
  // keeps run() from returning in the meantime.
  void SetUp() override {
    auto receiver = BeaconReceiver::start(net::SecretKey::generate().public_key().to_string(),
                                          table_, book_, {.port = 0, .receive_timeout = 50ms});
    ASSERT_TRUE(receiver.has_value()) << receiver.error();
    receiver_ = std::move(*receiver);
    thread_ = std::thread([this] { io_.run(); });
  }
  // The order is needed. Destroying the sender posts the wake-up that ends its loop, and the
  // context must still be running to deliver it. Only then is the work guard released, so that
  // run() can return; joining before that would wait for ever.
  void TearDown() override {
    sender_.reset();
    work_.reset();
    thread_.join();
  }

  // The flag is shared with the test, which can give the node an identity while the sender is
  // running.
  void start_sender(std::shared_ptr<std::atomic<bool>> has_identity) {
    BeaconSources sources;
    sources.identity = identity_source(node_, has_identity, asked_);
    // Supplies the port 4444 only: an unspecified address is never announced, so the list of
    // addresses comes from detect_addresses alone.
    sources.bound_addresses = [] { return std::vector{address("0.0.0.0:4444")}; };
    BeaconSenderOptions options;
    options.port = receiver_->port();
    options.period = std::chrono::hours(1);  // only the first beacon and send_soon send
    // Without a gap, send_soon need not wait out the usual second after the previous beacon.
    options.shortest_gap = 0ms;
    options.detect_addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
    options.limited_broadcast = LimitedBroadcast::skip;  // the test stays on loopback
    sender_ = BeaconSender::start(io_.get_executor(), std::move(sources), std::move(options));
  }

  // The returned coroutine reads its captures from the lambda itself, so the lambda must outlive
  // it. The sender ensures this by keeping its sources in the state that its loop holds.
  static LanIdentitySource identity_source(std::string node,
                                           std::shared_ptr<std::atomic<bool>> has_identity,
                                           std::shared_ptr<std::atomic<int>> asked) {
    return [node, has_identity, asked]() -> asio::awaitable<std::optional<LanIdentity>> {
      // Read before the counter goes up, and the order matters: once a test sees the count, that
      // request has already made its decision, so setting the flag afterwards cannot turn it into
      // a beacon.
      bool known = has_identity->load();
      asked->fetch_add(1);
      if (!known) co_return std::nullopt;
      LanIdentity identity;
      identity.node_id = node;
      identity.device_name = "sender";
      identity.os = "linux x86_64";
      identity.display_count = 1;
      co_return identity;
    };
  }

  const std::string node_ = net::SecretKey::generate().public_key().to_string();
  std::shared_ptr<LanPeerTable> table_ = std::make_shared<LanPeerTable>();
  std::shared_ptr<PeerAddressBook> book_ = std::make_shared<PeerAddressBook>();
  std::unique_ptr<BeaconReceiver> receiver_;
  asio::io_context io_;
  // Must be declared after io_, from which it is built.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
  std::unique_ptr<BeaconSender> sender_;
  std::shared_ptr<std::atomic<int>> asked_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(BeaconLoopbackTest, TheFirstBeaconGoesAtOnceAndSendSoonSendsAnother) {
  start_sender(std::make_shared<std::atomic<bool>>(true));
  ASSERT_TRUE(base::testing::eventually([&] { return table_->find(node_).has_value(); }, 10s));
  EXPECT_EQ(table_->find(node_)->device_name, "sender");
  // It came from 127.0.0.1, which is not dialable: the address book stays empty.
  EXPECT_EQ(book_->size(), 0u);
  // The sender counts a cycle once its last datagram has left, which may be a moment after the
  // receiver has handled the first.
  ASSERT_TRUE(base::testing::eventually([&] { return sender_->cycles() >= 1; }, 10s));
  // Taken after the first cycle has been counted; otherwise that late count could pass for the
  // beacon send_soon asked for.
  std::uint64_t before = sender_->cycles();
  sender_->send_soon();
  // The period is an hour, so within these 10 s a further cycle can come only from send_soon.
  EXPECT_TRUE(base::testing::eventually([&] { return sender_->cycles() > before; }, 10s));
}

TEST_F(BeaconLoopbackTest, NoIdentityNoBeacon) {
  auto has_identity = std::make_shared<std::atomic<bool>>(false);
  start_sender(has_identity);
  // The first cycle and an out-of-turn one both found no identity: nothing was sent.
  ASSERT_TRUE(base::testing::eventually([&] { return asked_->load() >= 1; }, 10s));
  sender_->send_soon();
  // The second request can only be the out-of-turn one, as the next regular cycle is an hour away.
  ASSERT_TRUE(base::testing::eventually([&] { return asked_->load() >= 2; }, 10s));
  // A cycle without an identity never reaches the sending step, which is where cycles are counted,
  // so the count stays at 0 although the node was asked twice.
  EXPECT_EQ(sender_->cycles(), 0u);
  // Once the node has an identity, the next out-of-turn beacon carries it.
  has_identity->store(true);
  sender_->send_soon();
  // The table was empty until now, so finding the node shows that the identity is asked for anew
  // each cycle and the earlier refusal was not remembered.
  ASSERT_TRUE(base::testing::eventually([&] { return table_->find(node_).has_value(); }, 10s));
  // The cycle counts once its last datagram has left, which may follow the receiver's handling.
  EXPECT_TRUE(base::testing::eventually([&] { return sender_->cycles() >= 1; }, 10s));
}

}  // namespace
}  // namespace varmello::sync
