// LAN discovery: the cost of one share hint (what an offline search of the 10^12 share codes
// would pay per guess), of one beacon cycle's work, of handling one received beacon, and of the
// discovery view over 200 LAN entries and 200 marker files.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/file_io.h"
#include "base/ids.h"
#include "net/node_id.h"
#include "sync/lan/beacon_receiver.h"
#include "sync/lan/beacon_sender.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::sync;

std::string node_id() { return net::SecretKey::generate().public_key().to_string(); }

void BM_ShareHintUncached(benchmark::State& state) {
  const std::string node = node_id();
  std::uint64_t code = 100'000'000'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(share_code_discovery_hint(node, std::to_string(code++)));
  }
  // Hints a second on one core: 10^12 codes over this rate is the offline search's time.
  state.counters["hints_per_s"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShareHintUncached)->Unit(benchmark::kMillisecond);

LanIdentity sample_identity() {
  LanIdentity identity;
  identity.node_id = node_id();
  identity.device_name = "desk";
  identity.os = "linux x86_64";
  identity.display_count = 2;
  identity.account_secret = sha256_hex("account");
  identity.sync_key_hash = sha256_hex("sync key");
  identity.user_name = "Anna";
  for (int i = 0; i < 5; ++i) {
    identity.share_grants.push_back({std::to_string(111111111111 + i), UINT64_MAX, "waiting"});
  }
  return identity;
}

void BM_BeaconFillAndEncode(benchmark::State& state) {
  LanIdentity identity = sample_identity();
  (void)live_share_hints(identity, 0);  // hints are remembered after the first beacon
  for (auto _ : state) {
    benchmark::DoNotOptimize(encode_beacon(
        fill_beacon(identity, 4433, {"192.168.1.10", "10.0.0.5"}, 1'700'000'000'000)));
  }
}
BENCHMARK(BM_BeaconFillAndEncode);

void BM_HandleBeaconDatagram(benchmark::State& state) {
  LanIdentity identity = sample_identity();
  std::string datagram =
      encode_beacon(fill_beacon(identity, 4433, {"192.168.1.10", "10.0.0.5"}, 1'700'000'000'000));
  LanPeerTable table;
  PeerAddressBook book;
  auto from = *net::SocketAddress::parse("192.168.1.10:47839");
  std::string own = node_id();
  for (auto _ : state) {
    benchmark::DoNotOptimize(handle_beacon_datagram(datagram, from, own, table, book, 1));
  }
}
BENCHMARK(BM_HandleBeaconDatagram);

void BM_DiscoverPeers(benchmark::State& state) {
  fs::path root = fs::temp_directory_path() / ("lan-bench-" + base::random_hex(8));
  fs::create_directories(root / kRemoteNodesFolder);
  LanPeerTable table;
  for (int i = 0; i < 200; ++i) {
    DiscoveredRemotePeer peer;
    peer.node_id = node_id();
    peer.short_id = discovery_short_id(peer.node_id);
    peer.device_name = "machine " + std::to_string(i);
    peer.os = "linux x86_64";
    peer.display_count = 1;
    peer.transport = "p2p";
    peer.last_seen_ms = 1;
    (void)base::write_file(root / kRemoteNodesFolder / (peer.short_id + ".json"),
                           base::json::to_json_pretty(peer));
    peer.node_id = node_id();
    peer.transport = "lan";
    table.upsert(peer);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(discover_peers(table, "own", root, 2));
  }
  fs::remove_all(root);
}
BENCHMARK(BM_DiscoverPeers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
