// Two machines in two network namespaces joined by a veth pair find each other by beacon alone,
// through the real broadcast sockets on port 47839. Needs root (network namespaces) and `ip`
// from iproute2; skipped with a message otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <random>
#include <thread>

#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "base/process.h"
#include "base/syscall.h"
#include "sync/lan/discovery_view.h"
#include "sync/lan/identity_tags.h"
#include "sync/lan/lan_discovery.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

base::Result<void> run_ip(std::vector<std::string> args) {
  base::ProcessRequest request;
  request.program = "ip";
  request.args = std::move(args);
  request.timeout = 10s;
  auto output = TRY(base::run_process(request));
  if (!output.success()) return base::Error::io("ip failed: " + output.stderr_text);
  return base::ok();
}

// Namespaces "<prefix>a" (10.78.0.1/24) and "<prefix>b" (10.78.0.2/24) on one veth pair, each
// with its default route through the pair; deleted on destruction.
class NamespacePair {
 public:
  static base::Result<std::unique_ptr<NamespacePair>> create(const std::string& prefix) {
    auto pair = std::unique_ptr<NamespacePair>(new NamespacePair(prefix));
    for (const auto& ns : pair->names) {
      TRY(run_ip({"netns", "add", ns}));
      pair->created_.push_back(ns);
    }
    const std::string veth[2] = {prefix + "va", prefix + "vb"};
    TRY(run_ip({"link", "add", veth[0], "type", "veth", "peer", "name", veth[1]}));
    for (int i = 0; i < 2; ++i) {
      const std::string& ns = pair->names[i];
      TRY(run_ip({"link", "set", veth[i], "netns", ns}));
      TRY(run_ip(
          {"-n", ns, "addr", "add", "10.78.0." + std::to_string(i + 1) + "/24", "dev", veth[i]}));
      TRY(run_ip({"-n", ns, "link", "set", veth[i], "up"}));
      TRY(run_ip({"-n", ns, "link", "set", "lo", "up"}));
      TRY(run_ip({"-n", ns, "route", "add", "default", "dev", veth[i]}));
    }
    return pair;
  }
  ~NamespacePair() {
    for (const auto& ns : created_) (void)run_ip({"netns", "del", ns});
  }
  std::string names[2];

 private:
  explicit NamespacePair(const std::string& prefix) : names{prefix + "a", prefix + "b"} {}
  std::vector<std::string> created_;
};

// An io_context run by one thread inside a network namespace: sockets its coroutines make,
// and threads it starts, belong to that namespace.
class NamespaceThread {
 public:
  explicit NamespaceThread(const std::string& ns) : work_(asio::make_work_guard(io)) {
    std::promise<base::Result<void>> entered;
    auto entered_future = entered.get_future();
    thread_ = std::thread([this, ns, &entered] {
      auto fd = base::sys::open("/run/netns/" + ns, O_RDONLY);
      if (!fd) return entered.set_value(fd.error());
      auto joined = base::sys::check_system_call("setns", ::setns(fd->get(), CLONE_NEWNET));
      if (!joined) return entered.set_value(joined.error());
      entered.set_value(base::ok());
      io.run();
    });
    status = entered_future.get();
  }
  ~NamespaceThread() {
    work_.reset();
    io.stop();
    thread_.join();
  }
  // Runs `body` on the namespace's thread and returns what it returns.
  template <class F>
  auto on_thread(F body) {
    std::promise<decltype(body())> done;
    asio::post(io, [&] { done.set_value(body()); });
    return done.get_future().get();
  }

  asio::io_context io;
  base::Result<void> status = base::ok();

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    if (!base::find_program("ip")) GTEST_SKIP() << "needs `ip` (iproute2)";
    std::mt19937 random(
        static_cast<unsigned>(::getpid()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    auto created = NamespacePair::create("ln" + std::to_string(random() % 100000) + "-");
    if (!created) GTEST_SKIP() << "cannot set up network namespaces: " << created.error();
    namespaces_ = std::move(*created);
    thread_a_ = std::make_unique<NamespaceThread>(namespaces_->names[0]);
    ASSERT_TRUE(thread_a_->status.has_value()) << thread_a_->status.error();
    thread_b_ = std::make_unique<NamespaceThread>(namespaces_->names[1]);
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
  std::unique_ptr<NamespacePair> namespaces_;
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
