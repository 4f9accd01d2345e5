// Folder sync between two machines with no route between them, both reaching a relay: three
// network namespaces, the relay's joined to each peer's by a veth pair (and not forwarding),
// coturn running in the relay's. Each machine is a sync engine in a process of its own, in its
// namespace, whose network mode ("custom_self_hosted", saved in its settings with the relay's
// address and the relay's credential beside it) names the relay. 1,000 small files and a 256 MiB
// file converge through the relay, shown by where the packets go (the interfaces' counters);
// then, with the large file in flight, a cable is laid between the two machines and the
// connection moves to it. Needs root, `ip`, `tc` and coturn; skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process.h"
#include "sync/config/relay_credentials.h"
#include "sync/config/sovereignty.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/folder_tools.h"
#include "testing/network_namespace.h"
#include "testing/turn_server.h"
#include "testing/veth_cable.h"

extern char** environ;

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using base::testing::eventually;
using namespace std::chrono_literals;
using varmello::testing::NetworkNamespace;
using varmello::testing::transmitted_bytes;

constexpr std::uint64_t kLargeSize = 256ull << 20;
constexpr int kSmallFiles = 1'000;

// An engine process inside a namespace (`ip netns exec`), its standard error kept in a file; a
// line on its standard input stops it in order.
class NamespacedEngine {
 public:
  NamespacedEngine(const NetworkNamespace& space, const std::vector<std::string>& args,
                   const fs::path& stderr_file)
      : stderr_file_(stderr_file) {
    auto ip = base::find_program("ip");
    EXPECT_TRUE(ip.has_value());
    std::vector<std::string> argv = {ip ? ip->string() : "ip", "netns", "exec", space.name()};
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    stdin_fd_ = fds[1];
  }
  ~NamespacedEngine() {
    if (pid_ <= 0) return;
    (void)::write(stdin_fd_, "\n", 1);
    ::close(stdin_fd_);
    if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 30s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  NamespacedEngine(const NamespacedEngine&) = delete;
  NamespacedEngine& operator=(const NamespacedEngine&) = delete;

  std::string stderr_text() const { return base::read_file(stderr_file_).value_or(""); }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  fs::path stderr_file_;
};

std::uint64_t size_of(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// Every regular file under `root` (but the engine's own hidden state) by its relative path, with
// its BLAKE3 hash.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    auto relative = fs::relative(it->path(), root).native();
    if (relative.starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    tree[relative] = hash_file(it->path()).value_or("unreadable");
  }
  return tree;
}

class RelayedSyncNamespaceTest : public test_support::EngineSandboxTest {
 protected:
  // A machine's settings: the network mode naming the relay (and no outside address service),
  // and the relay's credential stored beside it.
  void configure(const fs::path& settings, const varmello::testing::TurnServer& relay) {
    NetworkSovereigntyProfile profile;
    profile.mode = NetworkSovereigntyMode::CustomSelfHosted;
    profile.relay_url = relay.url();
    profile.pkarr_url = "off";
    profile.dns_origin = "off";
    ASSERT_TRUE(save_network_sovereignty_profile(settings, profile));
    ASSERT_TRUE(
        save_relay_credentials_in(settings, {relay.options().username, relay.options().password}));
  }
};

TEST_F(RelayedSyncNamespaceTest, FoldersConvergeThroughTheRelay) {
  if (auto why = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *why;
  // The relay's relayed addresses live on its loopback, apart from both links.
  auto relay_space = NetworkNamespace::create({"10.82.0.1/32"});
  // Each machine's end of the cable laid later is on its loopback from the start, so that the
  // engines publish it with their addresses; no route leads there until the cable is laid.
  auto space_a = NetworkNamespace::create({"10.82.3.1/32"});
  auto space_b = NetworkNamespace::create({"10.82.3.2/32"});
  ASSERT_TRUE(relay_space && space_a && space_b);
  using varmello::testing::lay_veth_cable;
  ASSERT_TRUE(lay_veth_cable(**relay_space, "veth_ra", "10.82.1.1/24", **space_a, "veth_ar",
                             "10.82.1.2/24"));
  ASSERT_TRUE(lay_veth_cable(**relay_space, "veth_rb", "10.82.2.1/24", **space_b, "veth_br",
                             "10.82.2.2/24"));
  ASSERT_TRUE((*space_a)->ip({"route", "add", "10.82.0.0/24", "via", "10.82.1.1"}));
  ASSERT_TRUE((*space_b)->ip({"route", "add", "10.82.0.0/24", "via", "10.82.2.1"}));
  // A's link to the relay at 160 Mbit/s, so that the large file is still in flight when the
  // cable is laid however fast the machine.
  auto tc = base::find_program("tc");
  if (!tc) GTEST_SKIP() << "tc is not installed";
  auto shaped = base::run_process(
      {.program = tc->string(),
       .args = {"-n", (*space_a)->name(), "qdisc", "add", "dev", "veth_ar", "root", "tbf", "rate",
                "160mbit", "burst", "256kb", "latency", "50ms"}});
  ASSERT_TRUE(shaped && shaped->success()) << (shaped ? shaped->stderr_text : "tc did not run");

  varmello::testing::TurnServerOptions options;
  options.address = "10.82.0.1";
  options.network_namespace = relay_space->get();
  std::string why;
  auto relay = varmello::testing::TurnServer::start(options, why);
  if (!relay) GTEST_SKIP() << why;

  const fs::path folder_a = root() / "a" / "folder", folder_b = root() / "b" / "folder";
  const fs::path settings_a = root() / "a" / "settings", settings_b = root() / "b" / "settings";
  const fs::path book = root() / "addresses";
  configure(settings_a, *relay);
  configure(settings_b, *relay);
  for (int i = 0; i < kSmallFiles; ++i) {
    write(folder_a / ("part-" + std::to_string(i / 100)) / ("note-" + std::to_string(i) + ".txt"),
          "note " + std::to_string(i) + " " + std::string(100 + i % 900, 'a' + i % 26));
  }
  const std::string key = generate_sync_key();

  NamespacedEngine engine_a(
      **space_a,
      {SYNC_ENGINE_CHILD, settings_a.native(), folder_a.native(), key, "alpha", book.native()},
      root() / "a-stderr.txt");
  std::string id_a;
  ASSERT_TRUE(eventually(
      [&] {
        id_a = base::read_file(settings_a / "node_id").value_or("");
        return !id_a.empty();
      },
      60s));
  NamespacedEngine engine_b(
      **space_b,
      {SYNC_ENGINE_CHILD, settings_b.native(), folder_b.native(), key, "beta", book.native(), id_a},
      root() / "b-stderr.txt");

  // The small files, through the relay: the peers have no other road.
  const auto small_tree = tree_of(folder_a);
  ASSERT_EQ(small_tree.size(), static_cast<std::size_t>(kSmallFiles));
  ASSERT_TRUE(eventually([&] { return tree_of(folder_b) == small_tree; }, 300s))
      << "B holds " << tree_of(folder_b).size() << " files\nA: " << engine_a.stderr_text()
      << "\nB: " << engine_b.stderr_text();
  EXPECT_GT(transmitted_bytes(**space_a, "veth_ar"), 100'000u);
  const std::uint64_t small_sent = transmitted_bytes(**space_a, "veth_ar");

  // The large file, through the relay too.
  {
    std::vector<std::uint64_t> block(1 << 17);
    std::mt19937_64 random(11);
    for (auto& word : block) word = random();
    std::ofstream out(folder_a / "large.bin", std::ios::binary);
    for (std::uint64_t i = 0; i < kLargeSize / (1 << 20); ++i) {
      block[0] = i;
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
    ASSERT_TRUE(out.good());
  }
  const std::string large_hash = *hash_file(folder_a / "large.bin");
  const fs::path large_at_b = folder_b / "large.bin";
  // The large file under way through the relay (its first 16 MiB through A's link to it).
  ASSERT_TRUE(eventually(
      [&] { return transmitted_bytes(**space_a, "veth_ar") > small_sent + (16u << 20); }, 300s))
      << "A: " << engine_a.stderr_text() << "\nB: " << engine_b.stderr_text();
  ASSERT_LT(size_of(large_at_b), kLargeSize) << "the large file arrived before the cable";

  // A cable between the two machines: the connection moves to it with the file in flight.
  ASSERT_TRUE(
      lay_veth_cable(**space_a, "veth_ab", "10.82.3.1/24", **space_b, "veth_ba", "10.82.3.2/24"));
  const std::uint64_t relay_before_cable = transmitted_bytes(**space_a, "veth_ar");
  ASSERT_TRUE(eventually([&] { return size_of(large_at_b) == kLargeSize; }, 600s))
      << "A: " << engine_a.stderr_text() << "\nB: " << engine_b.stderr_text();
  EXPECT_EQ(*hash_file(large_at_b), large_hash);
  const auto whole_tree = tree_of(folder_a);
  EXPECT_TRUE(eventually([&] { return tree_of(folder_b) == whole_tree; }, 60s));
  // Until the cable, every byte went through A's link to the relay; after it, most of the rest
  // went over the cable.
  const std::uint64_t over_cable = transmitted_bytes(**space_a, "veth_ab");
  const std::uint64_t over_relay_after =
      transmitted_bytes(**space_a, "veth_ar") - relay_before_cable;
  EXPECT_GT(over_cable, 32u << 20) << "relay after the cable: " << over_relay_after;
  EXPECT_GT(over_cable, 4 * over_relay_after) << "cable: " << over_cable;
}

}  // namespace
}  // namespace varmello::sync
