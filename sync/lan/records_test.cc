#include <gtest/gtest.h>

#include "base/text.h"
#include "sync/lan/beacon_packet.h"
#include "sync/lan/discovered_peer.h"
#include "sync/lan/identity_tags.h"
#include "sync/lan/mesh_peer_record.h"

namespace varmello::sync {
namespace {

LanBeaconPacket sample_beacon() {
  LanBeaconPacket beacon;
  beacon.node_id = "abcdef0123456789";
  beacon.device_name = "desk";
  beacon.os = "linux x86_64";
  beacon.display_count = 2;
  beacon.endpoint_port = 4433;
  beacon.lan_ips = {"192.168.1.10"};
  beacon.account_tag = "aa";
  beacon.sync_key_tag = "bb";
  beacon.user_name = "Anna";
  beacon.quendrial_verified = true;
  beacon.share_code_hashes = {"cc"};
  return beacon;
}

TEST(BeaconPacket, IsWrittenCompactWithTheTwelveKeysInOrder) {
  EXPECT_EQ(encode_beacon(sample_beacon()),
            R"({"v":2,"node_id":"abcdef0123456789","device_name":"desk","os":"linux x86_64",)"
            R"("display_count":2,"endpoint_port":4433,"lan_ips":["192.168.1.10"],)"
            R"("account_tag":"aa","sync_key_tag":"bb","user_name":"Anna",)"
            R"("quendrial_verified":true,"share_code_hashes":["cc"]})");
  EXPECT_EQ(decode_beacon(encode_beacon(sample_beacon())), sample_beacon());
}

TEST(BeaconPacket, ReadsOnlyWellFormedBeacons) {
  constexpr std::string_view kHead =
      R"("node_id":"n","device_name":"d","os":"o","display_count":1)";
  struct Case {
    std::string datagram;
    bool valid;
  };
  for (const auto& [datagram, valid] : std::initializer_list<Case>{
           {"{\"v\":2," + std::string(kHead) + "}", true},
           // "v" is not looked at; unknown keys are skipped; keys in any order.
           {"{\"v\":9," + std::string(kHead) + ",\"extra\":[1,{}]}", true},
           {"{" + std::string(kHead) + ",\"v\":2}", true},
           {"{\"v\":2," + std::string(kHead) + "}  \n", true},
           {R"({"v":2,"node_id":"n","device_name":"d","os":"o"})", false},
           {R"({"node_id":"n","device_name":"d","os":"o","display_count":1})", false},
           {"{\"v\":2," + std::string(kHead) + ",\"os\":\"x\"}", false},
           {"{\"v\":2," + std::string(kHead) + ",\"user_name\":null}", false},
           {"{\"v\":2," + std::string(kHead) + ",\"lan_ips\":\"1.2.3.4\"}", false},
           {"{\"v\":2," + std::string(kHead) + "}x", false},
           {"[2,\"n\",\"d\",\"o\",1]", false},
           {"", false},
           {"not json", false},
       }) {
    SCOPED_TRACE(datagram);
    auto beacon = decode_beacon(datagram);
    EXPECT_EQ(beacon.has_value(), valid);
    if (beacon && valid) {
      EXPECT_EQ(beacon->endpoint_port, 0);
      EXPECT_TRUE(beacon->lan_ips.empty());
      EXPECT_TRUE(beacon->share_code_hashes.empty());
    }
  }
}

TEST(BeaconPacket, BecomesAPeerRecordAtReception) {
  LanBeaconPacket beacon = sample_beacon();
  beacon.display_count = 0;
  DiscoveredRemotePeer peer = beacon_to_peer(beacon, 1234);
  EXPECT_EQ(peer.node_id, beacon.node_id);
  EXPECT_EQ(peer.short_id, "abcdef012345");
  EXPECT_EQ(peer.display_count, 1u);
  EXPECT_EQ(peer.transport, "lan");
  EXPECT_EQ(peer.last_seen_ms, 1234u);
  EXPECT_EQ(peer.account_hash, "");
  EXPECT_EQ(peer.share_code_hashes, beacon.share_code_hashes);
  beacon.node_id = "short";
  EXPECT_EQ(beacon_to_peer(beacon, 0).short_id, "short");
}

TEST(BeaconPacket, ABeaconTooLongForTheReceiverIsTrimmedToFitAndStillDecodes) {
  struct Case {
    std::string name;
    LanBeaconPacket beacon;
  };
  LanBeaconPacket many_hints = sample_beacon();
  for (int i = 0; i < 100; ++i)
    many_hints.share_code_hashes.push_back(sha256_hex(std::to_string(i)));
  LanBeaconPacket long_names = sample_beacon();
  for (int i = 0; i < 2000; ++i) long_names.user_name += "é\x01";  // escapes make it longer
  long_names.device_name = std::string(3000, 'd');
  LanBeaconPacket many_addresses = many_hints;
  for (int i = 0; i < 400; ++i) many_addresses.lan_ips.push_back("10.0.0." + std::to_string(i));
  for (auto& [name, beacon] : std::vector<Case>{
           {"hints", many_hints}, {"names", long_names}, {"addresses", many_addresses}}) {
    SCOPED_TRACE(name);
    std::string datagram = encode_beacon(beacon);
    EXPECT_LE(datagram.size(), kLanBeaconMaxBytes);
    EXPECT_GT(datagram.size(), kLanBeaconMaxBytes - 300);  // trimmed, not emptied
    auto decoded = decode_beacon(datagram);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->node_id, beacon.node_id);
    EXPECT_TRUE(base::is_valid_utf8(decoded->user_name));
    // What is kept is a prefix of what was meant.
    EXPECT_TRUE(std::equal(decoded->share_code_hashes.begin(), decoded->share_code_hashes.end(),
                           beacon.share_code_hashes.begin()));
  }
  EXPECT_EQ(encode_beacon(many_hints, 100000), base::json::to_json(many_hints));
}

DiscoveredRemotePeer sample_peer() {
  DiscoveredRemotePeer peer;
  peer.node_id = "abcdef0123456789";
  peer.short_id = "abcdef012345";
  peer.device_name = "desk";
  peer.os = "linux x86_64";
  peer.display_count = 1;
  peer.share_code_hashes = {"x", "y"};
  peer.transport = "p2p";
  peer.last_seen_ms = 42;
  return peer;
}

TEST(DiscoveredPeer, MarkerJsonIsPrettyAndReadsBack) {
  std::string text = base::json::to_json_pretty(sample_peer());
  EXPECT_TRUE(text.starts_with("{\n  \"node_id\": \"abcdef0123456789\",\n  \"short_id\"")) << text;
  EXPECT_NE(text.find("\n  \"transport\": \"p2p\",\n  \"last_seen_ms\": 42\n}"), std::string::npos)
      << text;
  EXPECT_EQ(parse_discovered_peer(text), sample_peer());
  struct Case {
    std::string text;
    bool valid;
  };
  for (const auto& [variant, valid] : std::initializer_list<Case>{
           {R"({"node_id":"n","short_id":"n","device_name":"d","os":"o","display_count":1,)"
            R"("transport":"lan","last_seen_ms":1,"unknown":true})",
            true},
           {R"({"node_id":"n","short_id":"n","device_name":"d","os":"o","display_count":1,)"
            R"("last_seen_ms":1})",
            false},
           {R"({"node_id":"n","short_id":"n","device_name":"d","os":"o","display_count":"1",)"
            R"("transport":"lan","last_seen_ms":1})",
            false},
           {R"({"node_id":"n","node_id":"n","short_id":"n","device_name":"d","os":"o",)"
            R"("display_count":1,"transport":"lan","last_seen_ms":1})",
            false},
           {"{", false},
       }) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(parse_discovered_peer(variant).has_value(), valid);
  }
}

TEST(DiscoveredPeer, MatchesTheLocalIdentityOnlyByItsOwnFreshTagsOrAStoredRawHash) {
  const std::string account = sha256_hex("account secret");
  const std::string sync = sha256_hex("sync key");
  const std::string node = "3333333333333333333333333333333333333333333333333333333333333333";
  const std::uint64_t now = 1'700'000'000'000;
  auto peer_with = [&](auto change) {
    DiscoveredRemotePeer peer = sample_peer();
    peer.node_id = node;
    peer.last_seen_ms = now;
    change(peer);
    return peer;
  };
  struct Case {
    std::string name;
    DiscoveredRemotePeer peer;
    std::string local_account;
    std::string local_sync;
    bool matches;
  };
  std::vector<Case> cases = {
      {"account tag", peer_with([&](auto& p) {
         p.account_tag = lan_discovery_account_tag(account, node, minute_bucket(now));
       }),
       account, "", true},
      {"sync tag", peer_with([&](auto& p) {
         p.sync_key_tag = lan_discovery_sync_tag(sync, node, minute_bucket(now) - 1);
       }),
       "", sync, true},
      {"tag of another node", peer_with([&](auto& p) {
         p.sync_key_tag = lan_discovery_sync_tag(sync, "other", minute_bucket(now));
       }),
       "", sync, false},
      {"stale tag", peer_with([&](auto& p) {
         p.sync_key_tag = lan_discovery_sync_tag(sync, node, minute_bucket(now) - 3);
       }),
       "", sync, false},
      {"stored raw sync hash", peer_with([&](auto& p) { p.sync_key_hash = sync; }), "", sync, true},
      {"stored raw account hash", peer_with([&](auto& p) { p.account_hash = account; }), account,
       "", true},
      {"no local identity, empty tags", peer_with([](auto&) {}), "", "", false},
      {"no local identity, any tags", peer_with([&](auto& p) {
         p.sync_key_tag = lan_discovery_sync_tag(sync, node, minute_bucket(now));
       }),
       "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(peer_matches_identity(c.peer, c.local_account, c.local_sync), c.matches);
  }
}

TEST(MeshPeerRecord, WritesAllFiveKeysAndReadsWithDefaults) {
  MeshPeerRecord record{"n1", "hub", {"10.0.0.5:4000", "[::1]:5"}, true, 7};
  EXPECT_EQ(base::json::to_json(record),
            R"({"node_id":"n1","label":"hub","addrs":["10.0.0.5:4000","[::1]:5"],)"
            R"("is_hub":true,"last_seen_ms":7})");
  auto minimal = base::json::read_json<MeshPeerRecord>(R"({"node_id":"n2","extra":1})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ(*minimal, (MeshPeerRecord{"n2", "", {}, false, 0}));
  for (std::string_view bad : {R"({"node_id":"n","label":null})",
                               R"({"node_id":"a","node_id":"b"})", R"({"label":"x"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base::json::read_json<MeshPeerRecord>(bad).has_value());
  }
  // A bad record fails the list that carries it.
  EXPECT_FALSE(
      base::json::read_json<std::vector<MeshPeerRecord>>(R"([{"node_id":"a"},{"label":"x"}])"));
}

}  // namespace
}  // namespace varmello::sync
