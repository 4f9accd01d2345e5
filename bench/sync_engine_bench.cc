// Two folder-sync engines on QUIC over 127.0.0.1 in one process: the initial sync of a tree of
// 10,000 files of 4 KiB and one 1 GiB file, beside `cp -r` of the same tree (page cache warm for
// both, alternated); then 100 changed files, once announced by a SyncNow (the rescan) and once
// found by the folder watcher, timed from the change to their arrival. Exits 1 when the initial
// sync takes more than 3x `cp -r` or the 100 changes after the rescan more than 0.3 s.
//
//   sync_engine_bench [--files=10000] [--big-mib=1024] [--dir=DIR]

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "sync/config/peer_store.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine.h"
#include "sync/engine/engine_thread.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace varmello;
using namespace varmello::sync;
using Clock = std::chrono::steady_clock;

std::string flag(int argc, char** argv, const char* name, const char* fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

bool write_tree(const fs::path& root, std::size_t files, std::size_t big_mib) {
  std::vector<char> block(4096);
  std::mt19937_64 random(11);
  for (std::size_t i = 0; i < files; ++i) {
    for (std::size_t k = 0; k < block.size(); k += 8) {
      std::uint64_t word = random();
      std::memcpy(&block[k], &word, 8);
    }
    fs::path dir = root / ("d" + std::to_string(i / 100));
    fs::create_directories(dir);
    std::ofstream out(dir / ("f" + std::to_string(i)), std::ios::binary);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) return false;
  }
  std::vector<char> mib(1 << 20);
  std::ofstream big(root / "big.bin", std::ios::binary);
  for (std::size_t i = 0; i < big_mib; ++i) {
    for (std::size_t k = 0; k < mib.size(); k += 8) {
      std::uint64_t word = random();
      std::memcpy(&mib[k], &word, 8);
    }
    big.write(mib.data(), static_cast<std::streamsize>(mib.size()));
  }
  return big.good();
}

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

std::size_t count_files(const fs::path& root) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == ".varmello-partial" ||
        it->path().filename() == ".varmello-trash") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) ++count;
  }
  return count;
}

asio::awaitable<void> run_side(Config config, std::shared_ptr<CommandQueue> commands,
                               StatusWatch status, std::shared_ptr<DashboardHandle> dashboard,
                               EngineServices services, std::atomic<int>& ended) {
  auto result = co_await run_engine(std::move(config), std::move(commands), std::move(status),
                                    std::move(dashboard), std::move(services));
  if (!result) std::fprintf(stderr, "engine: %s\n", result.error().to_string().c_str());
  ++ended;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = std::stoul(flag(argc, argv, "files", "10000"));
  std::size_t big_mib = std::stoul(flag(argc, argv, "big-mib", "1024"));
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
  if (!write_tree(source, files, big_mib)) {
    std::fprintf(stderr, "sync_engine_bench: could not write the tree\n");
    return 2;
  }
  std::size_t total = files + 1;
  (void)std::system(("find '" + source.native() + "' -type f -exec cat {} + > /dev/null").c_str());

  // cp -r, twice, into fresh folders.
  std::vector<double> cp_times;
  for (int run = 0; run < 2; ++run) {
    fs::path copy = root / ("cp-" + std::to_string(run));
    auto start = Clock::now();
    if (std::system(("cp -r '" + source.native() + "' '" + copy.native() + "'").c_str()) != 0)
      return 2;
    cp_times.push_back(seconds_since(start));
    fs::remove_all(copy);
  }

  std::string key = generate_sync_key();
  auto book = std::make_shared<net::StaticDiscovery>();
  auto registered = std::make_shared<std::atomic<int>>(0);
  Side a = make_side(root, "a", key, book, registered);
  Side b = make_side(root, "b", key, book, registered);
  fs::rename(source, root / "a" / "folder-tree");
  fs::remove(a.config.sync_dir);
  fs::rename(root / "a" / "folder-tree", a.config.sync_dir);
  {
    PeerStore store;
    std::vector<std::string> ids = {a.id};
    (void)store.merge_and_save_to(b.services.settings_dir / "peers.json", ids, b.id);
  }

  // Each engine on an io_context and a thread of its own, as the sync service runs it.
  std::atomic<int> ended{0};
  std::vector<std::unique_ptr<EngineThread>> engines;
  for (Side* side : {&a, &b}) {
    auto dashboard = DashboardHandle::create(side->config, side->status, side->commands,
                                             side->services.settings_dir);
    engines.push_back(EngineThread::start(
        run_side(side->config, side->commands, side->status, dashboard, side->services, ended)));
  }

  int exit_code = 0;
  auto start = Clock::now();
  // Each engine's first round may come before the other's address is in the book; then the
  // next round would wait for the hour's tick. The dialing side starts one once both are known.
  wait_for([&] { return registered->load() >= 2; }, std::chrono::seconds(60));
  b.commands->try_send(EngineCommand::sync_now);
  bool synced = wait_for([&] { return count_files(b.config.sync_dir) >= total; },
                         std::chrono::seconds(600), std::chrono::milliseconds(25));
  double initial = seconds_since(start);
  double cp_median = (cp_times[0] + cp_times[1]) / 2;

  // 100 changed files announced by SyncNow (the rescan on the sending side).
  const int changed = static_cast<int>(std::min<std::size_t>(100, files / 100));
  auto change = [&](int round) {
    for (int i = 0; i < changed; ++i) {
      std::ofstream(a.config.sync_dir / ("d" + std::to_string(i)) / ("f" + std::to_string(i * 100)),
                    std::ios::binary | std::ios::app)
          << "change " << round;
    }
  };
  auto arrived = [&](int round) {
    for (int i = 0; i < changed; ++i) {
      std::ifstream in(
          b.config.sync_dir / ("d" + std::to_string(i)) / ("f" + std::to_string(i * 100)),
          std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), {});
      if (content.find("change " + std::to_string(round)) == std::string::npos) return false;
    }
    return true;
  };
  // The receiving side dials (it knows the sender): its SyncNow rescans and pulls.
  change(1);
  start = Clock::now();
  b.commands->try_send(EngineCommand::sync_now);
  bool rescan_ok = wait_for([&] { return arrived(1); }, std::chrono::seconds(60));
  double after_rescan = seconds_since(start);
  // The watcher: the change alone starts a round on the sending side.
  change(2);
  start = Clock::now();
  bool watcher_ok = wait_for([&] { return arrived(2); }, std::chrono::seconds(60));
  double via_watcher = seconds_since(start);

  a.commands->try_send(EngineCommand::shutdown);
  b.commands->try_send(EngineCommand::shutdown);
  wait_for([&] { return ended == 2; }, std::chrono::seconds(30));
  engines.clear();  // joins both threads

  std::printf("tree: %zu files of 4 KiB and one of %zu MiB\n", files, big_mib);
  std::printf("cp -r:                         %7.3f s (median of 2)\n", cp_median);
  std::printf("initial sync (two engines):    %7.3f s   %.2fx cp -r   target <= 3x  %s\n", initial,
              initial / cp_median, synced && initial <= 3 * cp_median ? "ok" : "MISSED");
  std::printf("100 changes after a rescan:    %7.3f s   target < 0.3 s  %s\n", after_rescan,
              rescan_ok && after_rescan < 0.3 ? "ok" : "MISSED");
  std::printf("100 changes through the watcher: %5.3f s   (800 ms settle included)%s\n",
              via_watcher, watcher_ok ? "" : "  MISSED");
  if (!synced || !rescan_ok || !watcher_ok || initial > 3 * cp_median || after_rescan >= 0.3)
    exit_code = 1;
  return exit_code;
}
