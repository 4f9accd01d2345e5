// Two machines in two network namespaces joined by a veth pair find each other by beacon alone,
// through the real broadcast sockets on port 47839. Needs root (network namespaces) and `ip`
// from iproute2; skipped with a message otherwise.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"
#include "sync/lan/lan_discovery.h"
#include "testing/namespace_thread.h"
#include "testing/network_namespace_pair.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using varmello::testing::NamespaceThread;
using varmello::testing::NetworkNamespacePair;

struct Machine {
  std::string node_id = net::SecretKey::generate().public_key().to_string();
  std::shared_ptr<LanPeerTable> table = std::make_shared<LanPeerTable>();
  std::shared_ptr<PeerAddressBook> book = std::make_shared<PeerAddressBook>();
  std::unique_ptr<LanDiscovery> discovery;

  void start(NamespaceThread& thread, const std::string& sync_key_hash, const std::string& name) {
    discovery = thread.on_thread([&] {
      BeaconSources sources;
      sources.identity = [node_id = node_id, sync_key_hash,
                          name]() -> asio::awaitable<std::optional<LanIdentity>> {
        LanIdentity identity;
        identity.node_id = node_id;
        identity.device_name = name;
        identity.os = "linux x86_64";
        identity.display_count = 1;
        identity.sync_key_hash = sync_key_hash;
        co_return identity;
      };
      // The endpoint listens on every interface: only its port is announced.
      sources.bound_addresses = [] {
        return std::vector{*net::SocketAddress::parse("0.0.0.0:5000")};
      };
      return LanDiscovery::start(thread.io.get_executor(), node_id, table, book, sources);
    });
  }
};

class LanNamespacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
    auto created = NetworkNamespacePair::create(
        "10.78.0.1/24", "10.78.0.2/24", varmello::testing::PairRoute::kDefaultThroughThePair);
    if (!created) GTEST_SKIP() << "cannot set up network namespaces: " << created.error();
    namespaces_ = std::move(*created);
    thread_a_ = std::make_unique<NamespaceThread>(namespaces_->a());
    ASSERT_TRUE(thread_a_->status.has_value()) << thread_a_->status.error();
    thread_b_ = std::make_unique<NamespaceThread>(namespaces_->b());
    ASSERT_TRUE(thread_b_->status.has_value()) << thread_b_->status.error();
  }
  void TearDown() override {
    // The discoveries end before the threads and the namespaces they run in.
    a_.discovery.reset();
    b_.discovery.reset();
    thread_a_.reset();
    thread_b_.reset();
    namespaces_.reset();
  }

  // Starts B, then A, and waits until each has heard the other; how long that took from A's
  // start.
  std::optional<std::chrono::steady_clock::duration> start_both() {
    b_.start(*thread_b_, sync_key_hash_, "beta");
    auto started = std::chrono::steady_clock::now();
    a_.start(*thread_a_, sync_key_hash_, "Alpha");
    bool both = base::testing::eventually(
        [&] {
          return a_.table->find(b_.node_id).has_value() && b_.table->find(a_.node_id).has_value();
        },
        3s);
    if (!both) return std::nullopt;
    return std::chrono::steady_clock::now() - started;
  }

  const std::string sync_key_hash_ = sha256_hex("the sync key both machines hold");
  std::unique_ptr<NetworkNamespacePair> namespaces_;
  std::unique_ptr<NamespaceThread> thread_a_;
  std::unique_ptr<NamespaceThread> thread_b_;
  Machine a_;
  Machine b_;
};

TEST_F(LanNamespacesTest, TwoMachinesHearEachOthersBeaconsWithinOnePeriod) {
  auto took = start_both();
  ASSERT_NE(a_.discovery->receiver(), nullptr);
  ASSERT_NE(b_.discovery->receiver(), nullptr);
  // B hears A's first beacon at once and answers out of turn, so A hears B at once too.
  ASSERT_TRUE(took.has_value()) << "A heard B: " << a_.table->find(b_.node_id).has_value()
                                << ", B heard A: " << b_.table->find(a_.node_id).has_value();
  EXPECT_LE(*took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(*took).count();

  DiscoveredRemotePeer heard = *a_.table->find(b_.node_id);
  EXPECT_EQ(heard.device_name, "beta");
  EXPECT_EQ(heard.transport, "lan");
  EXPECT_TRUE(peer_matches_identity(heard, "", sync_key_hash_));
  EXPECT_FALSE(peer_matches_identity(heard, "", sha256_hex("another key")));
  auto dial = a_.book->find(b_.node_id);
  ASSERT_TRUE(dial.has_value());
  // The source and the probed address are one: the probes ran in B's own network.
  ASSERT_EQ(dial->direct_addresses.size(), 1u);
  EXPECT_EQ(dial->direct_addresses.front().to_string(), "10.78.0.2:5000");
  // Neither machine records its own beacons, which it hears back.
  EXPECT_FALSE(a_.table->find(a_.node_id).has_value());
  EXPECT_FALSE(b_.table->find(b_.node_id).has_value());
  // The view sorts by name in byte order and leaves the machine itself out.
  auto view = discover_peers(*b_.table, b_.node_id, std::nullopt, base::unix_ms());
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].device_name, "Alpha");
}

TEST_F(LanNamespacesTest, AMachineThatStopsLeavesTheViewOnceItsEntryIsTwentyFiveSecondsOld) {
  ASSERT_TRUE(start_both().has_value());
  // While B runs, its beacons keep A's entry fresh.
  std::uint64_t first_seen = a_.table->find(b_.node_id)->last_seen_ms;
  ASSERT_TRUE(base::testing::eventually(
      [&] { return a_.table->find(b_.node_id)->last_seen_ms > first_seen; }, 5s));
  b_.discovery.reset();
  std::uint64_t last_seen = a_.table->find(b_.node_id)->last_seen_ms;
  std::uint64_t gone_at = 0;
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        std::uint64_t now = base::unix_ms();
        for (const auto& peer : discover_peers(*a_.table, a_.node_id, std::nullopt, now)) {
          if (peer.node_id == b_.node_id) return false;
        }
        gone_at = now;
        return true;
      },
      40s));
  // No beacon came after B stopped (at most the one in flight), and the entry went at 25 s.
  EXPECT_GE(gone_at - last_seen, kLanPeerMaxAgeMs);
  EXPECT_FALSE(a_.table->find(b_.node_id).has_value());
}

}  // namespace
}  // namespace varmello::sync
