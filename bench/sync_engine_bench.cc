// Two folder-sync engines on QUIC over 127.0.0.1 in one process, each on a thread of its own as
// the sync service runs them: the initial sync of a tree of 10,000 files of 4 KiB and one 1 GiB
// file beside `cp -r` of the same tree (page cache warm for both, the file system written back
// before each, alternated over --runs rounds); then, in each round, 100 changed files, once
// announced by a SyncNow (the rescan) and once found by the folder watcher, timed from the
// change to their arrival. Prints every round, then min and median of each; exits 1 when the
// median initial sync takes more than 3x the median `cp -r` or the median 100 changes after
// the rescan 0.3 s or more.
// With --files=0 the tree is the large file alone (say --big-mib=4608, random bytes): the time
// until the receiving engine has it in place, beside `cp -r` of it, its bytes hashed on both
// sides after each run; no change rounds. The goal is then --goal (1.5x `cp -r` unless given).
// It also prints the floor of a sync whose sender hashes the file before its first byte goes
// and whose receiver hashes what arrives: the engine's hash of the file (hash_file), then
// SHA-256 over as many bytes in memory.
//
//   sync_engine_bench [--files=10000] [--big-mib=1024] [--dir=DIR] [--runs=5] [--goal=3]
//                     [--shared-context=N]   (both engines on one io_context of N threads)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "base/ids.h"
#include "bench/sync_bench_tree.h"
#include "crypto/sha256.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "sync/config/peer_store.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine.h"
#include "sync/engine/engine_thread.h"
#include "sync/engine/folder_tools.h"

namespace {

using varmello::bench::flag;
using varmello::bench::write_sync_bench_tree;

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::sync;
using Clock = std::chrono::steady_clock;

// Polls `condition` every `every`: a condition that walks the whole tree must not poll so often
// that the walking competes with the engines (and wakes their watchers) more than it measures.
bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit,
              std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// Whether both engines stayed out of sessions for a whole second: no round or session of the
// last step is still finishing (a settling watcher round starts within 800 ms).
bool wait_until_idle(const std::vector<std::shared_ptr<DashboardHandle>>& dashboards) {
  auto quiet_since = Clock::now();
  return wait_for(
      [&] {
        for (const auto& dashboard : dashboards) {
          auto held = dashboard->session_lock->try_lock();
          if (!held) {
            quiet_since = Clock::now();
            return false;
          }
        }
        return Clock::now() - quiet_since >= std::chrono::seconds(1);
      },
      std::chrono::seconds(120), std::chrono::milliseconds(10));
}

// The number of present entries in the engine's published state: the whole pull has ended
// (files in place, state saved) when it reaches the tree's count.
std::size_t published_files(const DashboardHandle& dashboard) {
  auto guard = dashboard.state->lock.try_read();
  if (!guard) return 0;
  std::size_t present = 0;
  for (const auto& [path, record] : dashboard.state->value.entries) {
    if (std::holds_alternative<EntryPresent>(record)) ++present;
  }
  return present;
}

struct Side {
  Config config;
  EngineServices services;
  std::shared_ptr<CommandQueue> commands = std::make_shared<CommandQueue>();
  StatusWatch status;
  std::string id;
};

Side make_side(const fs::path& root, const std::string& name, const std::string& key,
               std::shared_ptr<net::StaticDiscovery> book,
               std::shared_ptr<std::atomic<int>> registered) {
  Side side;
  side.config.key = key;
  side.config.normalized_key = *normalize_key(key);
  side.config.sync_dir = root / name / "folder";
  side.config.device_name = name;
  side.config.sync_interval_secs = 3600;  // rounds only on changes and commands
  side.config.network_mode = NetworkSovereigntyMode::LocalOnly;
  side.services.settings_dir = root / name / "settings";
  fs::create_directories(side.services.settings_dir);
  fs::create_directories(side.config.sync_dir);
  side.services.env =
      Environment::from_map({{"VARMELLO_CONFIG_DIR", side.services.settings_dir.native()}});
  side.services.network_thread = true;  // as the sync service runs engines
  side.services.bind.bind = [](net::EndpointConfig config) {
    config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
    return net::Endpoint::bind(std::move(config));
  };
  side.services.bind.mdns = [book, registered](const net::Endpoint& endpoint)
      -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
    book->add(endpoint.address());
    registered->fetch_add(1);
    co_return std::shared_ptr<net::Discovery>(book);
  };
  side.id = side.config.load_or_create_device_secret_in(side.services.settings_dir)
                ->public_key()
                .to_string();
  return side;
}

asio::awaitable<void> run_side(Config config, std::shared_ptr<CommandQueue> commands,
                               StatusWatch status, std::shared_ptr<DashboardHandle> dashboard,
                               EngineServices services, std::atomic<int>& ended) {
  auto result = co_await run_engine(std::move(config), std::move(commands), std::move(status),
                                    std::move(dashboard), std::move(services));
  if (!result) std::fprintf(stderr, "engine: %s\n", result.error().to_string().c_str());
  ++ended;
}

// The SHA-256 of the file at `path` as hex, read in blocks of 1 MiB; empty when it cannot be read.
std::string file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  crypto::Sha256 hasher;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    hasher.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return {};
  auto digest = hasher.finalize();
  return base::hex_encode(std::span<const std::uint8_t>(digest));
}

// The time SHA-256 takes over `mib` MiB already in memory: 256 MiB hashed in 1 MiB updates, the
// time scaled to `mib`.
double memory_hash_seconds(std::size_t mib) {
  static const std::string block = [] {
    std::string bytes(1 << 20, '\0');
    std::mt19937_64 random(7);
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  }();
  constexpr int kBlocks = 256;
  crypto::Sha256 hasher;
  auto start = Clock::now();
  for (int i = 0; i < kBlocks; ++i) hasher.update(std::string_view(block));
  (void)hasher.finalize();
  return std::chrono::duration<double>(Clock::now() - start).count() * static_cast<double>(mib) /
         kBlocks;
}

double load_average() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = std::stoul(flag(argc, argv, "files", "10000"));
  std::size_t big_mib = std::stoul(flag(argc, argv, "big-mib", "1024"));
  int runs = std::max(1, std::stoi(flag(argc, argv, "runs", "5")));
  int shared_threads = std::stoi(flag(argc, argv, "shared-context", "0"));
  const bool large_only = files == 0;
  const double goal = std::stod(flag(argc, argv, "goal", large_only ? "1.5" : "3"));
  fs::path base_dir = flag(argc, argv, "dir", fs::temp_directory_path().c_str());
  fs::path root = base_dir / ("sync-engine-bench-" + base::random_hex(8));
  fs::create_directories(root);
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{root};

  fs::path source = root / "source";
  if (!write_sync_bench_tree(source, files, big_mib)) {
    std::fprintf(stderr, "sync_engine_bench: could not write the tree\n");
    return 2;
  }
  const std::size_t total = files + 1;
  const int changed = static_cast<int>(std::min<std::size_t>(100, files / 100));
  (void)std::system(("find '" + source.native() + "' -type f -exec cat {} + > /dev/null").c_str());
  auto write_back = [] { ::sync(); };

  std::vector<double> cp_times, initial_times, rescan_times, watcher_times, hash_times;
  std::vector<double> scan_hash_times, memory_hash_times;
  bool all_ok = true;
  for (int run = 0; run < runs; ++run) {
    // cp -r into a fresh folder.
    write_back();
    fs::path copy = root / "cp";
    auto start = Clock::now();
    if (std::system(("cp -r '" + source.native() + "' '" + copy.native() + "'").c_str()) != 0)
      return 2;
    cp_times.push_back(seconds_since(start));
    fs::remove_all(copy);

    // Two engines: A holds the tree (and scans it from scratch), B starts empty and knows A.
    fs::path run_root = root / ("run-" + std::to_string(run));
    std::string key = generate_sync_key();
    auto book = std::make_shared<net::StaticDiscovery>();
    auto registered = std::make_shared<std::atomic<int>>(0);
    Side a = make_side(run_root, "a", key, book, registered);
    Side b = make_side(run_root, "b", key, book, registered);
    fs::remove(a.config.sync_dir);
    fs::rename(source, a.config.sync_dir);
    {
      PeerStore store;
      std::vector<std::string> ids = {a.id};
      (void)store.merge_and_save_to(b.services.settings_dir / "peers.json", ids, b.id);
    }
    write_back();

    std::atomic<int> ended{0};
    std::vector<std::unique_ptr<EngineThread>> engines;
    // --shared-context=N: both engines on one io_context run by N threads instead (how engines
    // ran before they had threads of their own), for comparison.
    asio::io_context shared(std::max(1, shared_threads));
    std::vector<std::thread> shared_runners;
    std::vector<std::shared_ptr<DashboardHandle>> dashboards;
    start = Clock::now();
    auto work = asio::make_work_guard(shared);
    for (int i = 0; i < shared_threads; ++i) shared_runners.emplace_back([&] { shared.run(); });
    for (Side* side : {&a, &b}) {
      auto dashboard = DashboardHandle::create(side->config, side->status, side->commands,
                                               side->services.settings_dir);
      dashboards.push_back(dashboard);
      auto task =
          run_side(side->config, side->commands, side->status, dashboard, side->services, ended);
      if (shared_threads > 0) {
        asio::co_spawn(asio::make_strand(shared), std::move(task), asio::detached);
      } else {
        engines.push_back(EngineThread::start(std::move(task)));
      }
    }
    // Each engine's first round may come before the other's address is in the book; then the
    // next round would wait for the hour's tick. The dialing side starts one once both are known.
    wait_for([&] { return registered->load() >= 2; }, std::chrono::seconds(60));
    b.commands->try_send(EngineCommand::sync_now);
    bool synced = wait_for([&] { return published_files(*dashboards[1]) >= total; },
                           std::chrono::seconds(600), std::chrono::milliseconds(5));
    double initial = seconds_since(start);
    // The large file as the receiver holds it, hashed apart from the engines' own checks.
    bool intact = true;
    if (large_only && synced) {
      std::string received = file_digest(b.config.sync_dir / "big.bin");
      // The sender's copy is in the page cache: its hash alone is the floor of a sender that
      // must know the digest before the first byte goes.
      auto hash_start = Clock::now();
      intact = !received.empty() && received == file_digest(a.config.sync_dir / "big.bin");
      hash_times.push_back(seconds_since(hash_start));
      if (!intact) std::fprintf(stderr, "sync_engine_bench: the received file differs\n");
      // The sending engine's own hash of it (what its scan spends before the manifest names the
      // file), and SHA-256 over bytes already in memory (the receiver's hash beside the stream
      // can go no faster): together the floor of a sync that hashes, then streams.
      hash_start = Clock::now();
      auto scanned = hash_file(a.config.sync_dir / "big.bin");
      scan_hash_times.push_back(seconds_since(hash_start));
      intact = intact && scanned && *scanned == received;
      memory_hash_times.push_back(memory_hash_seconds(big_mib));
    }

    auto target = [&](const Side& side, int i) {
      return side.config.sync_dir / ("d" + std::to_string(i)) / ("f" + std::to_string(i * 100));
    };
    auto change = [&](int round) {
      for (int i = 0; i < changed; ++i) {
        std::ofstream(target(a, i), std::ios::binary | std::ios::app)
            << "change " << run << "." << round;
      }
    };
    auto has_change = [&](int i, int round) {
      std::ifstream in(target(b, i), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), {});
      return content.find("change " + std::to_string(run) + "." + std::to_string(round)) !=
             std::string::npos;
    };
    // Files arrive in path order: the last one ("d99/..." sorts last) is looked at first.
    auto arrived = [&](int round) {
      if (!has_change(changed - 1, round)) return false;
      for (int i = 0; i < changed; ++i) {
        if (!has_change(i, round)) return false;
      }
      return true;
    };

    // 100 changed files announced by SyncNow: the receiving side dials (it knows the sender),
    // its round rescans, the sender's session rescans and finds them, and they are pulled.
    bool idle = wait_until_idle(dashboards);
    bool rescan_ok = true, watcher_ok = true;
    double after_rescan = 0, via_watcher = 0;
    if (!large_only) {
      change(1);
      start = Clock::now();
      b.commands->try_send(EngineCommand::sync_now);
      rescan_ok = wait_for([&] { return arrived(1); }, std::chrono::seconds(60));
      after_rescan = seconds_since(start);
      // The watcher: the change alone starts a round on the sending side.
      idle = wait_until_idle(dashboards) && idle;
      change(2);
      start = Clock::now();
      watcher_ok = wait_for([&] { return arrived(2); }, std::chrono::seconds(60));
      via_watcher = seconds_since(start);
    }

    a.commands->try_send(EngineCommand::shutdown);
    b.commands->try_send(EngineCommand::shutdown);
    wait_for([&] { return ended == 2; }, std::chrono::seconds(30));
    engines.clear();  // joins both threads
    work.reset();
    for (auto& runner : shared_runners) runner.join();

    const bool run_ok = synced && intact && rescan_ok && watcher_ok && idle;
    if (large_only) {
      std::printf("run %d: cp -r %.3f s, initial sync %.3f s (%.2fx), load %.1f%s\n", run + 1,
                  cp_times.back(), initial, initial / cp_times.back(), load_average(),
                  run_ok ? "" : "  FAILED");
    } else {
      std::printf(
          "run %d: cp -r %.3f s, initial sync %.3f s (%.2fx), 100 changes after a rescan "
          "%.3f s, through the watcher %.3f s, load %.1f%s\n",
          run + 1, cp_times.back(), initial, initial / cp_times.back(), after_rescan, via_watcher,
          load_average(), run_ok ? "" : "  FAILED");
    }
    std::fflush(stdout);
    all_ok = all_ok && run_ok;
    initial_times.push_back(initial);
    rescan_times.push_back(after_rescan);
    watcher_times.push_back(via_watcher);

    // The tree goes back for the next round; B's copy and both settings go.
    fs::rename(a.config.sync_dir, source);
    fs::remove_all(source / ".varmello-partial");
    fs::remove_all(source / ".varmello-trash");
    fs::remove_all(run_root);
  }

  auto min_of = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  auto median_of = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  double cp_median = median_of(cp_times), initial_median = median_of(initial_times);
  double rescan_median = median_of(rescan_times);
  std::printf("tree: %zu files of 4 KiB and one of %zu MiB; %d runs (min / median)\n", files,
              big_mib, runs);
  std::printf("cp -r:                           %7.3f / %7.3f s\n", min_of(cp_times), cp_median);
  const bool initial_met = initial_median <= goal * cp_median;
  std::printf(
      "initial sync (two engines):      %7.3f / %7.3f s   %.2fx cp -r   target <= %.1fx  %s\n",
      min_of(initial_times), initial_median, initial_median / cp_median, goal,
      initial_met ? "ok" : "MISSED");
  if (!hash_times.empty()) {
    std::printf("SHA-256 of the file alone:       %7.3f / %7.3f s\n", min_of(hash_times),
                median_of(hash_times));
    const double scan = median_of(scan_hash_times), memory = median_of(memory_hash_times);
    std::printf("the engine's hash of the file:   %7.3f / %7.3f s\n", min_of(scan_hash_times),
                scan);
    std::printf("SHA-256 of as many bytes held:   %7.3f / %7.3f s\n", min_of(memory_hash_times),
                memory);
    std::printf("floor, hash then hashed stream:            %7.3f s   %.2fx cp -r\n", scan + memory,
                (scan + memory) / cp_median);
  }
  const bool rescan_met = large_only || rescan_median < 0.3;
  if (!large_only) {
    std::printf("100 changes after a rescan:      %7.3f / %7.3f s   target < 0.3 s  %s\n",
                min_of(rescan_times), rescan_median, rescan_met ? "ok" : "MISSED");
    std::printf("100 changes through the watcher: %7.3f / %7.3f s   (800 ms settle included)\n",
                min_of(watcher_times), median_of(watcher_times));
  }
  std::printf("load average %.1f, %u cores\n", load_average(), std::thread::hardware_concurrency());
  if (!all_ok || !initial_met || !rescan_met) return 1;
  return 0;
}
