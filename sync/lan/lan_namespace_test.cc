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
#include "base/eventually_for_test.h"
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
      sources.identity = [node_id = node_id, sync_key_hash, name]() -> std::optional<LanIdentity> {
        LanIdentity identity;
        identity.node_id = node_id;
        identity.device_name = name;
        identity.os = "linux x86_64";
        identity.display_count = 1;
        identity.sync_key_hash = sync_key_hash;
        return identity;
      };
      // The endpoint listens on every interface: only its port is announced.
      sources.bound_addresses = [] {
        return std::vector{*net::SocketAddress::parse("0.0.0.0:5000")};
      };
      return LanDiscovery::start(thread.io.get_executor(), node_id, table, book, sources);
    });
  }
};

TEST(LanNamespaces, TwoMachinesHearEachOthersBeaconsWithinOnePeriodAndAgeOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
  if (!base::find_program("ip")) GTEST_SKIP() << "needs `ip` (iproute2)";
  std::mt19937 random(
      static_cast<unsigned>(::getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string prefix = "ln" + std::to_string(random() % 100000) + "-";
  auto namespaces = NamespacePair::create(prefix);
  if (!namespaces) GTEST_SKIP() << "cannot set up network namespaces: " << namespaces.error();

  NamespaceThread thread_a((*namespaces)->names[0]);
  ASSERT_TRUE(thread_a.status.has_value()) << thread_a.status.error();
  NamespaceThread thread_b((*namespaces)->names[1]);
  ASSERT_TRUE(thread_b.status.has_value()) << thread_b.status.error();
  const std::string sync_key_hash = sha256_hex("the sync key both machines hold");

  Machine a;
  Machine b;
  b.start(thread_b, sync_key_hash, "beta");
  auto started = std::chrono::steady_clock::now();
  a.start(thread_a, sync_key_hash, "Alpha");
  ASSERT_NE(a.discovery->receiver(), nullptr);
  ASSERT_NE(b.discovery->receiver(), nullptr);
  // B hears A's first beacon at once and answers out of turn, so A hears B at once too.
  bool both = base::testing::eventually(
      [&] { return a.table->find(b.node_id).has_value() && b.table->find(a.node_id).has_value(); },
      3s);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(both) << "A heard B: " << a.table->find(b.node_id).has_value()
                    << ", B heard A: " << b.table->find(a.node_id).has_value();
  EXPECT_LE(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();

  DiscoveredRemotePeer heard = *a.table->find(b.node_id);
  EXPECT_EQ(heard.device_name, "beta");
  EXPECT_EQ(heard.transport, "lan");
  EXPECT_TRUE(peer_matches_identity(heard, "", sync_key_hash));
  EXPECT_FALSE(peer_matches_identity(heard, "", sha256_hex("another key")));
  auto dial = a.book->find(b.node_id);
  ASSERT_TRUE(dial.has_value());
  ASSERT_FALSE(dial->direct_addresses.empty());
  EXPECT_EQ(dial->direct_addresses.front().to_string(), "10.78.0.2:5000");
  // Neither machine records its own beacons, which it hears back.
  EXPECT_FALSE(a.table->find(a.node_id).has_value());
  EXPECT_FALSE(b.table->find(b.node_id).has_value());

  // B goes away: A keeps its entry, no longer refreshed, until the view finds it 25 s old.
  b.discovery.reset();
  std::uint64_t last_seen = a.table->find(b.node_id)->last_seen_ms;
  auto view = discover_peers(*a.table, a.node_id, std::nullopt, last_seen + 24'999);
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].node_id, b.node_id);
  EXPECT_TRUE(discover_peers(*a.table, a.node_id, std::nullopt, last_seen + 25'000).empty());
  EXPECT_FALSE(a.table->find(b.node_id).has_value());
  a.discovery.reset();
}

}  // namespace
}  // namespace varmello::sync
