#include "sync/engine/engine.h"
#include "sync/engine/reconcile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/file_io.h"
#include "net/discovery.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/engine_thread.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/sync_folder_wall.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

// Waits (on the coroutine's executor) until `condition` holds or `limit` passes.
asio::awaitable<bool> eventually(std::function<bool()> condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    timer.expires_after(10ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return true;
}

struct Engine {
  Config config;
  EngineServices services;
  std::shared_ptr<CommandQueue> commands = std::make_shared<CommandQueue>();
  StatusWatch status;
  std::shared_ptr<DashboardHandle> dashboard;
  std::string id;
  std::optional<base::Result<void>> ended;
};

// Two engines' sessions as their dashboards show them, and `a`'s rounds (counted through its
// observer): each session stamps both sides' snapshot of the other anew.
struct PairWatch {
  PairWatch(Engine& a, Engine& b) : a(a), b(b) {
    a.services.observe = [this](EngineEvent event) {
      if (event == EngineEvent::round_started) ++rounds;
    };
  }
  std::pair<std::uint64_t, std::uint64_t> last_sessions() const {
    auto stamp = [](const Engine& engine, const std::string& peer) -> std::uint64_t {
      auto found = engine.dashboard->peers->value.find(peer);
      return found == engine.dashboard->peers->value.end() ? 0 : found->second.last_seen_ms;
    };
    return {stamp(a, b.id), stamp(b, a.id)};
  }
  // True once three of a's rounds passed without a session between the two: they are in step.
  bool quiet_for_three_rounds() {
    if (last_sessions() != sessions_seen) {
      sessions_seen = last_sessions();
      rounds_seen = rounds;
    }
    return sessions_seen.first != 0 && rounds >= rounds_seen + 3;
  }

  Engine& a;
  Engine& b;
  std::size_t rounds = 0;
  std::size_t rounds_seen = 0;
  std::pair<std::uint64_t, std::uint64_t> sessions_seen{};
};

class EngineTest : public test_support::EngineSandboxTest {
 protected:
  std::unique_ptr<Engine> make_engine(const std::string& name, const std::string& key) {
    auto engine = std::make_unique<Engine>();
    engine->config.key = key;
    engine->config.normalized_key = *normalize_key(key);
    engine->config.sync_dir = root() / name / "folder";
    engine->config.device_name = name;
    engine->config.sync_interval_secs = 1;
    engine->config.network_mode = NetworkSovereigntyMode::LocalOnly;
    engine->services.settings_dir = root() / name / "settings";
    fs::create_directories(engine->services.settings_dir);
    engine->services.env =
        Environment::from_map({{"VARMELLO_CONFIG_DIR", engine->services.settings_dir.native()}});
    engine->services.settle = 50ms;
    engine->services.online_wait = 100ms;
    auto network = network_;
    engine->services.bind.bind = [network](net::EndpointConfig config) {
      return network->bind(std::move(config));
    };
    engine->services.bind.mdns = [network](const net::Endpoint&)
        -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
      co_return network->discovery();
    };
    auto secret = engine->config.load_or_create_device_secret_in(engine->services.settings_dir);
    engine->id = secret->public_key().to_string();
    engine->dashboard = DashboardHandle::create(engine->config, engine->status, engine->commands,
                                                engine->services.settings_dir);
    return engine;
  }

  static void knows(Engine& engine, const Engine& peer) {
    PeerStore store;
    std::vector<std::string> ids = {peer.id};
    ASSERT_TRUE(
        store.merge_and_save_to(engine.services.settings_dir / "peers.json", ids, engine.id));
  }

  // Starts both engines, runs `checks`, then stops both and waits until each ended cleanly; the
  // whole within `limit`.
  void run_pair(Engine& a, Engine& b, const std::function<asio::awaitable<void>()>& checks,
                std::chrono::seconds limit) {
    run_coroutine(
        [&]() -> asio::awaitable<void> {
          auto executor = co_await asio::this_coro::executor;
          start(executor, a);
          start(executor, b);
          co_await checks();
          EXPECT_TRUE(a.commands->try_send(EngineCommand::shutdown));
          EXPECT_TRUE(b.commands->try_send(EngineCommand::shutdown));
          CO_ASSERT_TRUE(co_await eventually([&] { return a.ended && b.ended; }, 20s));
          EXPECT_TRUE(*a.ended);
          EXPECT_TRUE(*b.ended);
        },
        limit);
  }

  static void start(asio::any_io_executor executor, Engine& engine) {
    asio::co_spawn(executor,
                   run_engine(engine.config, engine.commands, engine.status, engine.dashboard,
                              engine.services),
                   [&engine](std::exception_ptr, base::Result<void> result) {
                     engine.ended.emplace(std::move(result));
                   });
  }

  // Real QUIC endpoints on 127.0.0.1, finding each other through one shared address list.
  void use_quic(Engine& engine) {
    auto book = address_book_;
    engine.services.bind.bind = [](net::EndpointConfig config) {
      config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
      return net::Endpoint::bind(std::move(config));
    };
    engine.services.bind.mdns = [book](const net::Endpoint& endpoint)
        -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
      book->add(endpoint.address());
      co_return std::shared_ptr<net::Discovery>(book);
    };
  }

  std::shared_ptr<net::MemoryNetwork> network_ = std::make_shared<net::MemoryNetwork>();
  std::shared_ptr<net::StaticDiscovery> address_book_ = std::make_shared<net::StaticDiscovery>();
};

TEST_F(EngineTest, TwoEnginesKeepTwoFoldersInStep) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  knows(*a, *b);
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  // The checks run in a coroutine of their own, so that the engines are shut down (and their
  // watchers stopped) whatever the checks conclude.
  auto checks = [&]() -> asio::awaitable<void> {
    CO_ASSERT_TRUE(
        co_await eventually([&] { return a->status.current().endpoint_id == a->id; }, 5s));

    // A new file and folder travel through the watcher and a round.
    write(a_dir / "docs" / "note.txt", "first");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return fs::exists(b_dir / "docs" / "note.txt"); }, 10s));
    // And back: b learned of a from the session and dials it too.
    write(b_dir / "reply.txt", "from b");
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(a_dir / "reply.txt"); }, 10s));

    // A change, then a deletion that lands in the other side's trash.
    write(a_dir / "docs" / "note.txt", "second, longer");
    CO_ASSERT_TRUE(co_await eventually(
        [&] {
          return base::read_file(b_dir / "docs" / "note.txt").value_or("") == "second, longer";
        },
        10s));
    fs::remove(a_dir / "docs" / "note.txt");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return !fs::exists(b_dir / "docs" / "note.txt"); }, 10s));
    auto trash = list_trash_items(b_dir);
    EXPECT_EQ(trash->size(), 1u);

    // Ignored files never leave.
    write(a_dir / ".varmelloignore", "private/\n");
    write(a_dir / "private" / "p.txt", "mine");
    write(a_dir / "public.txt", "ours");
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / "public.txt"); }, 10s));
    EXPECT_FALSE(fs::exists(b_dir / "private" / "p.txt"));

    // Pause and resume.
    CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::toggle_pause));
    CO_ASSERT_TRUE(co_await eventually([&] { return a->status.current().paused; }, 5s));
    EXPECT_EQ(a->status.current().state_label, "Szüneteltetve");
    CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::toggle_pause));
    CO_ASSERT_TRUE(co_await eventually([&] { return !a->status.current().paused; }, 5s));
  };
  run_pair(*a, *b, checks, std::chrono::seconds(90));
}

TEST_F(EngineTest, TwoEnginesOverQuicOnLoopback) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  use_quic(*a);
  use_quic(*b);
  // A's endpoint on a thread of its own, as the sync service runs it; B's on the engine's
  // executor. Each engine ends only once its endpoint's thread has.
  a->services.network_thread = true;
  knows(*a, *b);
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  std::string big(24 * 1024 * 1024, 'q');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  write(a_dir / "media" / "big.bin", big);
  write(a_dir / "small.txt", "s");
  auto checks = [&]() -> asio::awaitable<void> {
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / "small.txt"); }, 30s));
    EXPECT_EQ(base::read_file(b_dir / "media" / "big.bin").value_or(""), big);
  };
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        start(executor, *a);
        start(executor, *b);
        co_await checks();
        EXPECT_TRUE(a->commands->try_send(EngineCommand::shutdown));
        EXPECT_TRUE(b->commands->try_send(EngineCommand::shutdown));
        CO_ASSERT_TRUE(co_await eventually([&] { return a->ended && b->ended; }, 20s));
      },
      std::chrono::seconds(90));
}

// A sparse file between two engines over QUIC: it arrives with the same bytes and hash and as
// sparse as it was, and its holes never cross the link (the receiving endpoint takes in a small
// part of the file's size in all).
TEST_F(EngineTest, ASparseFileCrossesTheLinkWithoutItsHoles) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  use_quic(*a);
  use_quic(*b);
  // The test's own handle of b's endpoint, for its figures. The coroutine run below takes it
  // over (b's services only see it), so the handle goes while the io_context the endpoint runs
  // on is still there. A handle kept in b's services would go only with the test, after that
  // context: the endpoint's sockets would then release their strands into a strand service
  // already freed.
  auto b_endpoint = std::make_shared<std::optional<net::Endpoint>>();
  b->services.bind.bind =
      [seen = std::weak_ptr(b_endpoint)](
          net::EndpointConfig config) -> asio::awaitable<base::Result<net::Endpoint>> {
    config.bind_addresses = {net::SocketAddress::loopback_v4(0)};
    auto bound = co_await net::Endpoint::bind(std::move(config));
    if (auto slot = seen.lock(); slot && bound) *slot = *bound;
    co_return bound;
  };
  knows(*a, *b);
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  constexpr std::uint64_t kSize = 256ull << 20;
  fs::path source = a_dir / "disk.img";
  {
    fs::create_directories(a_dir);
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    const std::string data(4096, 'd');
    for (std::uint64_t offset : {std::uint64_t{1} << 20, std::uint64_t{200} << 20}) {
      ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
                static_cast<ssize_t>(data.size()));
    }
    ::close(fd);
  }
  auto allocated = [](const fs::path& file) -> std::uint64_t {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return ~0ull;
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
  };
  if (allocated(source) > (1 << 20)) GTEST_SKIP() << "no sparse files here";
  write(a_dir / "small.txt", "s");
  const std::string source_hash = *hash_file(source);
  fs::path arrived = b_dir / "disk.img";
  auto checks = [&](const std::optional<net::Endpoint>& b_endpoint) -> asio::awaitable<void> {
    CO_ASSERT_TRUE(co_await eventually(
        [&] { return fs::exists(arrived) && fs::exists(b_dir / "small.txt"); }, 60s));
    EXPECT_EQ(fs::file_size(arrived), kSize);
    EXPECT_EQ(*hash_file(arrived), source_hash);
    EXPECT_TRUE(*base::read_file(arrived) == *base::read_file(source));
    EXPECT_LE(allocated(arrived), 1u << 20);
    CO_ASSERT_TRUE(b_endpoint.has_value());
    EXPECT_LT(net::detail::quic_endpoint_stats(*b_endpoint).bytes_received, 16u << 20);
  };
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        auto held = std::move(b_endpoint);
        auto executor = co_await asio::this_coro::executor;
        start(executor, *a);
        start(executor, *b);
        co_await checks(*held);
        EXPECT_TRUE(a->commands->try_send(EngineCommand::shutdown));
        EXPECT_TRUE(b->commands->try_send(EngineCommand::shutdown));
        CO_ASSERT_TRUE(co_await eventually([&] { return a->ended && b->ended; }, 20s));
      },
      std::chrono::seconds(120));
}

// A change settles for an hour here, so only a round asked for with "sync now" can carry it.
// The command ends the settling at once and its round takes the change along; the stop does the
// same for the other side, settling after the files it received.
TEST_F(EngineTest, SyncNowIsServedAtOnceWhileAChangeSettles) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  std::vector<EngineEvent> a_events;
  for (Engine* engine : {a.get(), b.get()}) {
    engine->config.sync_interval_secs = 3600;  // one tick at the start, then none
    engine->services.settle = std::chrono::hours(1);
  }
  a->services.observe = [&a_events](EngineEvent event) { a_events.push_back(event); };
  knows(*a, *b);
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  auto count = [&a_events](EngineEvent kind) {
    return std::count(a_events.begin(), a_events.end(), kind);
  };
  auto checks = [&]() -> asio::awaitable<void> {
    CO_ASSERT_TRUE(
        co_await eventually([&] { return count(EngineEvent::round_started) == 1; }, 10s));
    write(a_dir / "asked.txt", "now");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return count(EngineEvent::settle_started) == 1; }, 10s));
    CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::sync_now));
    CO_ASSERT_TRUE(
        co_await eventually([&] { return count(EngineEvent::round_started) == 2; }, 30s));
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / "asked.txt"); }, 30s));
    std::vector<EngineEvent> expected = {EngineEvent::round_started, EngineEvent::settle_started,
                                         EngineEvent::settle_cut_short, EngineEvent::round_started};
    CO_ASSERT_TRUE(a_events.size() >= expected.size());
    EXPECT_EQ(std::vector<EngineEvent>(a_events.begin(), a_events.begin() + 4), expected);
  };
  run_pair(*a, *b, checks, std::chrono::seconds(90));
}

// Two folders in step: the timer's rounds exchange nothing with the peer, and a node marker the
// service rewrites waits for the next session, which the next change of the user's content
// brings at once.
TEST_F(EngineTest, FoldersInStepExchangeNothingUntilTheUsersContentChanges) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  PairWatch watch(*a, *b);
  knows(*a, *b);
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  auto checks = [&]() -> asio::awaitable<void> {
    write(a_dir / "docs" / "note.txt", "first");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return fs::exists(b_dir / "docs" / "note.txt"); }, 20s));
    CO_ASSERT_TRUE(co_await eventually([&] { return watch.quiet_for_three_rounds(); }, 30s));

    const fs::path marker = fs::path(".quendrial-remote-nodes") / "a.json";
    write(a_dir / marker, "{\"last_seen_ms\": 1}");
    watch.rounds_seen = watch.rounds;
    CO_ASSERT_TRUE(co_await eventually([&] { return watch.rounds >= watch.rounds_seen + 2; }, 20s));
    EXPECT_FALSE(fs::exists(b_dir / marker));
    EXPECT_EQ(watch.last_sessions(), watch.sessions_seen);

    write(a_dir / "docs" / "other.txt", "second");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return fs::exists(b_dir / "docs" / "other.txt"); }, 20s));
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / marker); }, 20s));
    EXPECT_EQ(base::read_file(b_dir / marker).value_or(""), "{\"last_seen_ms\": 1}");

    // "Sync now" reaches the peer whatever the state.
    watch.sessions_seen = watch.last_sessions();
    CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::sync_now));
    CO_ASSERT_TRUE(
        co_await eventually([&] { return watch.last_sessions() != watch.sessions_seen; }, 20s));
  };
  run_pair(*a, *b, checks, std::chrono::seconds(120));
}

// A file the scan meets while it is still being written: the writer's last bytes land between
// the scan's look at the file and its hash, written through a second link to the file outside
// the folder, so that no watcher report of them follows (as when reports come late). The peer,
// in step with this machine, gets the file as it ended up: it is not left with the record of a
// moment the file never had, which this machine would refuse to send at every request.
TEST_F(EngineTest, AFileStillBeingWrittenWhenScannedReachesAPeerInStep) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  PairWatch watch(*a, *b);
  const fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  const std::string first(4096, 'x'), rest(8192, 'y');
  std::atomic<bool> appended{false};
  const fs::path outside = root() / "outside" / "grown.bin";
  a->services.scan.before_hash = [&](std::string_view rel) {
    if (rel != "grown.bin" || appended.exchange(true)) return;
    std::ofstream out(outside, std::ios::binary | std::ios::app);
    out << rest;
  };
  knows(*a, *b);
  auto checks = [&]() -> asio::awaitable<void> {
    write(a_dir / "docs" / "note.txt", "first");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return fs::exists(b_dir / "docs" / "note.txt"); }, 20s));
    CO_ASSERT_TRUE(co_await eventually([&] { return watch.quiet_for_three_rounds(); }, 30s));

    write(root() / "staging" / "grown.bin", first);
    fs::create_directories(outside.parent_path());
    fs::create_hard_link(root() / "staging" / "grown.bin", outside);
    fs::rename(root() / "staging" / "grown.bin", a_dir / "grown.bin");
    const bool arrived = co_await eventually(
        [&] { return base::read_file(b_dir / "grown.bin").value_or("") == first + rest; }, 30s);
    EXPECT_TRUE(arrived) << "b holds " << base::read_file(b_dir / "grown.bin").value_or("").size()
                         << " bytes";
    EXPECT_TRUE(appended.load());
  };
  run_pair(*a, *b, checks, std::chrono::seconds(120));
}

// A network that lets only one side dial: b finds no address for a, so its own rounds cannot
// bring its changes over. a, in step with b after a session it dialled, keeps reaching b in its
// regular rounds, since b has never dialled it.
TEST_F(EngineTest, APeerThatCannotDialUsHasItsChangesFetchedByTheRegularRounds) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  b->services.bind.mdns =
      [](const net::Endpoint&) -> asio::awaitable<base::Result<std::shared_ptr<net::Discovery>>> {
    co_return std::shared_ptr<net::Discovery>(std::make_shared<net::StaticDiscovery>());
  };
  knows(*a, *b);
  knows(*b, *a);
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  auto a_saw_b = [&] {
    auto found = a->dashboard->peers->value.find(b->id);
    return found != a->dashboard->peers->value.end() && found->second.last_seen_ms != 0;
  };
  auto checks = [&]() -> asio::awaitable<void> {
    write(a_dir / "docs" / "note.txt", "first");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return fs::exists(b_dir / "docs" / "note.txt"); }, 20s));
    CO_ASSERT_TRUE(co_await eventually(a_saw_b, 20s));

    write(b_dir / "docs" / "from-b.txt", "b's change");
    CO_ASSERT_TRUE(
        co_await eventually([&] { return fs::exists(a_dir / "docs" / "from-b.txt"); }, 30s));
    EXPECT_EQ(base::read_file(a_dir / "docs" / "from-b.txt").value_or(""), "b's change");
  };
  run_pair(*a, *b, checks, std::chrono::seconds(120));
}

// An interval too long for the clock (the settings take any count of seconds) gives one tick at
// the start and then none: only the "sync now" asked for starts another round.
TEST_F(EngineTest, AnIntervalTooLongForTheClockTicksOnlyAtTheStart) {
  for (std::uint64_t interval : {std::uint64_t{10'000'000'000}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(interval);
    auto a = make_engine("long-" + std::to_string(interval % 1000), generate_sync_key());
    a->config.sync_interval_secs = interval;
    std::vector<EngineEvent> events;
    a->services.observe = [&events](EngineEvent event) { events.push_back(event); };
    auto rounds = [&events] {
      return std::count(events.begin(), events.end(), EngineEvent::round_started);
    };
    run_coroutine(
        [&]() -> asio::awaitable<void> {
          auto executor = co_await asio::this_coro::executor;
          start(executor, *a);
          CO_ASSERT_TRUE(co_await eventually([&] { return rounds() >= 1; }, 10s));
          CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::sync_now));
          CO_ASSERT_TRUE(co_await eventually([&] { return rounds() >= 2; }, 10s));
          EXPECT_TRUE(a->commands->try_send(EngineCommand::shutdown));
          CO_ASSERT_TRUE(co_await eventually([&] { return a->ended.has_value(); }, 20s));
          EXPECT_TRUE(*a->ended);
          EXPECT_EQ(rounds(), 2);
        },
        std::chrono::seconds(60));
  }
}

// A peer whose dial is never answered (its connect time-out is an hour here) holds up neither
// the peer that answers nor the rounds after it: "sync now" carries each change to b while the
// first round's dial of the silent peer still waits, and the stop ends that dial.
TEST_F(EngineTest, APeerThatNeverAnswersDelaysNoOther) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  for (Engine* engine : {a.get(), b.get()}) {
    engine->config.sync_interval_secs = 3600;  // one tick at the start, then none
    engine->services.settle = std::chrono::hours(1);
    engine->services.session.connect_timeout = std::chrono::hours(1);
  }
  // Its id comes before b's in the store's order: a round that dialled in turn would wait for it
  // before it dialled b.
  net::SecretKey silent_key = net::SecretKey::generate();
  while (silent_key.public_key().to_string() >= b->id) silent_key = net::SecretKey::generate();
  fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        net::EndpointConfig config;
        config.alpns = {std::string(kSyncAlpn)};
        config.secret_key = std::move(silent_key);
        auto silent = co_await network_->bind(std::move(config));
        CO_ASSERT_OK(silent);
        network_->set_reachable(silent->node_id(), false);
        PeerStore store;
        std::vector<std::string> ids = {b->id, silent->node_id().to_string()};
        CO_ASSERT_OK(store.merge_and_save_to(a->services.settings_dir / "peers.json", ids, a->id));

        auto executor = co_await asio::this_coro::executor;
        start(executor, *a);
        start(executor, *b);
        for (std::string name : {"first.txt", "second.txt"}) {
          write(a_dir / name, name);
          CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::sync_now));
          CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / name); }, 30s));
        }
        EXPECT_TRUE(a->commands->try_send(EngineCommand::shutdown));
        EXPECT_TRUE(b->commands->try_send(EngineCommand::shutdown));
        CO_ASSERT_TRUE(co_await eventually([&] { return a->ended && b->ended; }, 20s));
        EXPECT_TRUE(*a->ended);
        EXPECT_TRUE(*b->ended);
      },
      std::chrono::seconds(90));
}

// "Sync now" walks the folder: a change the watcher never reported (written through a second link
// to the file outside the folder, as happens with reports that come late or not at all) reaches
// the peer at the user's asking, not at the next walk half an hour later.
TEST_F(EngineTest, SyncNowFindsAChangeTheWatcherDidNotReport) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  for (Engine* engine : {a.get(), b.get()}) {
    engine->config.sync_interval_secs = 3600;  // one tick at the start, then none
  }
  knows(*a, *b);
  const fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  const fs::path outside = root() / "outside" / "note.txt";
  auto b_reads = [&](const std::string& text) {
    return [&, text] { return base::read_file(b_dir / "note.txt").value_or("") == text; };
  };
  auto checks = [&]() -> asio::awaitable<void> {
    write(a_dir / "note.txt", "first");
    CO_ASSERT_TRUE(co_await eventually(b_reads("first"), 30s));
    fs::create_directories(outside.parent_path());
    fs::create_hard_link(a_dir / "note.txt", outside);
    {
      std::ofstream out(outside, std::ios::binary | std::ios::trunc);
      out << "second, written outside";
    }
    CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::sync_now));
    EXPECT_TRUE(co_await eventually(b_reads("second, written outside"), 30s));
  };
  run_pair(*a, *b, checks, std::chrono::seconds(120));
}

// "Sync now" sends what the watcher reported without first walking the whole folder: the walk
// that looks for unreported changes comes after that round. Here a's change bursts never settle
// into a round of their own, and a's walks are held (at most 20 s) once the first sync is done:
// the reported file must reach b while the walk that follows "sync now" waits.
TEST_F(EngineTest, SyncNowSendsAReportedChangeBeforeItWalksTheFolder) {
  std::string key = generate_sync_key();
  auto a = make_engine("a", key);
  auto b = make_engine("b", key);
  for (Engine* engine : {a.get(), b.get()}) {
    engine->config.sync_interval_secs = 3600;  // one tick at the start, then none
  }
  a->services.settle = std::chrono::hours(1);
  std::atomic<int> settles{0};
  a->services.observe = [&](EngineEvent event) {
    if (event == EngineEvent::settle_started) ++settles;
  };
  knows(*a, *b);
  const fs::path a_dir = a->config.sync_dir, b_dir = b->config.sync_dir;
  write(a_dir / "first.txt", "first");  // the first tick's round takes it
  std::atomic<bool> hold_walks{false};
  std::atomic<int> held_walks{0};
  std::atomic<bool> arrived_before_walk{false};
  a->services.scan.before_walk = [&] {
    if (!hold_walks) return;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(b_dir / "second.txt") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    if (held_walks++ == 0) arrived_before_walk = fs::exists(b_dir / "second.txt");
  };
  auto checks = [&]() -> asio::awaitable<void> {
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / "first.txt"); }, 30s));
    hold_walks = true;
    const int seen = settles;
    write(a_dir / "second.txt", "second");
    // The burst began to settle: the watcher's report of the file is recorded.
    CO_ASSERT_TRUE(co_await eventually([&] { return settles > seen; }, 20s));
    CO_ASSERT_TRUE(a->commands->try_send(EngineCommand::sync_now));
    CO_ASSERT_TRUE(co_await eventually([&] { return fs::exists(b_dir / "second.txt"); }, 40s));
    // The walk still follows, for what the watcher did not report.
    CO_ASSERT_TRUE(co_await eventually([&] { return held_walks > 0; }, 30s));
    EXPECT_TRUE(arrived_before_walk) << "the file waited for a walk of the whole folder";
    EXPECT_EQ(base::read_file(b_dir / "second.txt").value_or(""), "second");
  };
  run_pair(*a, *b, checks, std::chrono::seconds(120));
}

// A sync folder removed and made again is watched again: a file written into the new folder
// starts a round of its own, without waiting for the timer.
TEST_F(EngineTest, ASyncFolderMadeAgainIsWatchedAgain) {
  auto engine = make_engine("x", generate_sync_key());
  engine->config.sync_interval_secs = 3600;  // one tick at the start, then none
  fs::path folder = engine->config.sync_dir;
  write(folder / "old.txt", "old");
  fs::path state_file = engine->services.settings_dir / "state.json";
  auto recorded = [&](const std::string& relative) {
    auto state = SyncState::load(state_file);
    return state && state->entries.contains(relative) && is_present(state->entries.at(relative));
  };
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        start(co_await asio::this_coro::executor, *engine);
        CO_ASSERT_TRUE(co_await eventually([&] { return recorded("old.txt"); }, 20s));
        // Paused while the folder is replaced, so that no round scans it half made.
        CO_ASSERT_TRUE(engine->commands->try_send(EngineCommand::toggle_pause));
        CO_ASSERT_TRUE(co_await eventually([&] { return engine->status.current().paused; }, 5s));
        fs::remove_all(folder);
        write(folder / "first.txt", "1");
        CO_ASSERT_TRUE(engine->commands->try_send(EngineCommand::toggle_pause));
        CO_ASSERT_TRUE(co_await eventually([&] { return recorded("first.txt"); }, 20s));

        write(folder / "second.txt", "2");
        EXPECT_TRUE(co_await eventually([&] { return recorded("second.txt"); }, 20s))
            << "a change in the sync folder made again started no round";
        EXPECT_TRUE(engine->commands->try_send(EngineCommand::shutdown));
        CO_ASSERT_TRUE(co_await eventually([&] { return engine->ended.has_value(); }, 20s));
        EXPECT_TRUE(*engine->ended);
      },
      std::chrono::seconds(90));
}

TEST_F(EngineTest, AFolderThatCannotBeMadeEndsTheStart) {
  auto engine = make_engine("x", generate_sync_key());
  write(root() / "blocker", "a file");
  engine->config.sync_dir = root() / "blocker" / "sync";
  run_coroutine([&]() -> asio::awaitable<void> {
    auto result = co_await run_engine(engine->config, engine->commands, engine->status,
                                      engine->dashboard, engine->services);
    CO_ASSERT_TRUE(!result);
    EXPECT_EQ(result.error().message(),
              "Failed to create sync dir " + engine->config.sync_dir.native());
  });
}

// A sync folder that is gone while the state records its files (a drive that is not mounted) is
// not made again at the start: the first scan would take every file for deleted, and the peers
// would delete them all. The engine does not start, and the state is kept.
TEST_F(EngineTest, AMissingSyncFolderWithRecordedFilesEndsTheStart) {
  auto engine = make_engine("x", generate_sync_key());
  engine->config.sync_dir = root() / "drive" / "sync";
  SyncState recorded;
  recorded.entries["docs/a.txt"] = EntryPresent{1, 1000, std::string(64, 'a'), 1000};
  fs::path state_file = engine->services.settings_dir / "state.json";
  ASSERT_TRUE(recorded.save(state_file));
  run_coroutine([&]() -> asio::awaitable<void> {
    auto result = co_await run_engine(engine->config, engine->commands, engine->status,
                                      engine->dashboard, engine->services);
    CO_ASSERT_TRUE(!result);
    EXPECT_EQ(result.error().message(),
              std::string(kMissingSyncFolderPrefix) + engine->config.sync_dir.native());
  });
  EXPECT_FALSE(fs::exists(root() / "drive"));
  auto kept = SyncState::load(state_file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, recorded);
}

// A sync folder that reaches the settings directory or another folder of the service's own
// files would offer the device key and the databases to every peer: the engine does not start
// on it, and nothing is scanned or written.
TEST_F(EngineTest, ASyncFolderThatReachesTheServicesOwnFilesEndsTheStart) {
  auto engine = make_engine("x", generate_sync_key());
  fs::path settings = engine->services.settings_dir;
  fs::path data = root() / "d" / "data";
  fs::create_directories(data);
  fs::create_directory_symlink(settings, root() / "settings-link");
  engine->services.own_folders = {data};
  struct Case {
    std::string what;
    fs::path sync_dir;
  };
  const std::vector<Case> cases = {
      {"the settings directory itself", settings},
      {"a folder inside it", settings / "inside"},
      {"the folder that holds it", settings.parent_path()},
      {"a link to it", root() / "settings-link"},
      {"a path that climbs back into it", root() / "elsewhere" / ".." / "x" / "settings" / "s"},
      {"a folder holding another own folder", root() / "d"},
      {"a folder inside another own folder", data / "sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine->config.sync_dir = c.sync_dir;
    run_coroutine([&]() -> asio::awaitable<void> {
      auto result = co_await run_engine(engine->config, engine->commands, engine->status,
                                        engine->dashboard, engine->services);
      CO_ASSERT_TRUE(!result);
      EXPECT_EQ(result.error().message(), std::string(kSyncFolderWallPrefix) + c.sync_dir.native());
    });
    EXPECT_FALSE(fs::exists(settings / "state.json"));
    EXPECT_FALSE(fs::exists(settings / "inside"));
    EXPECT_FALSE(fs::exists(data / "sync"));
  }
}

// The folder rules decide what each peer may see: with a rules file that is there but does
// not read, the engine would share every folder, the local-only ones too. It does not start,
// and the file is left as it is.
TEST_F(EngineTest, ARulesFileThatDoesNotReadEndsTheStart) {
  auto engine = make_engine("x", generate_sync_key());
  fs::path rules = engine->services.settings_dir / "permissions.json";
  struct Case {
    std::string what;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"damaged JSON", "{\"rules\": {\"private\": {\"mode\": \"local_"},
      {"not UTF-8", "{\"rules\": {\"\xff\": {\"mode\": \"local_only\"}}}"},
      {"a rule without its mode", "{\"rules\": {\"private\": {}}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(rules, c.content);
    run_coroutine([&]() -> asio::awaitable<void> {
      auto result = co_await run_engine(engine->config, engine->commands, engine->status,
                                        engine->dashboard, engine->services);
      CO_ASSERT_TRUE(!result);
      EXPECT_TRUE(result.error().message().starts_with("Failed to parse permissions file") ||
                  result.error().message().starts_with("Failed to read permissions file"))
          << result.error().message();
    });
    EXPECT_EQ(base::read_file(rules).value_or(""), c.content);
    EXPECT_FALSE(fs::exists(engine->services.settings_dir / "state.json"));
  }
}

asio::awaitable<void> run_and_flag(Engine& engine, std::shared_ptr<std::atomic<bool>> ended) {
  engine.ended.emplace(co_await run_engine(engine.config, engine.commands, engine.status,
                                           engine.dashboard, engine.services));
  ended->store(true);
}

// A peer that takes the connection and never answers holds a round for the 45 s frame time-out;
// Shutdown waits for the round, the owner's abort does not.
TEST_F(EngineTest, AnAbortEndsAnEngineStuckInARoundOnItsOwnThread) {
  auto a = make_engine("a", generate_sync_key());
  a->config.sync_interval_secs = 3600;
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        net::EndpointConfig config;
        config.alpns = {std::string(kSyncAlpn)};
        auto stall = co_await network_->bind(std::move(config));
        CO_ASSERT_OK(stall);
        PeerStore store;
        std::vector<std::string> ids = {stall->node_id().to_string()};
        CO_ASSERT_OK(store.merge_and_save_to(a->services.settings_dir / "peers.json", ids, a->id));

        auto ended = std::make_shared<std::atomic<bool>>(false);
        auto thread = EngineThread::start(run_and_flag(*a, ended));
        auto incoming = co_await stall->accept();
        CO_ASSERT_OK(incoming);
        auto stream = co_await incoming->accept_bi();  // the Hello is on its way
        CO_ASSERT_OK(stream);

        EXPECT_TRUE(a->commands->try_send(EngineCommand::shutdown));
        a->services.abort->raise();
        CO_ASSERT_TRUE(co_await eventually([&] { return ended->load(); }, 10s));
        co_await thread->wait_finished();
        EXPECT_TRUE(thread->finished());
        CO_ASSERT_TRUE(a->ended.has_value());
        EXPECT_TRUE(*a->ended);
      },
      std::chrono::seconds(30));
}

TEST(EngineWake, SleepIsWallTimeBeyondMonotonicTime) {
  using std::chrono::seconds;
  EXPECT_TRUE(woke_from_sleep(seconds(35), seconds(15), seconds(15)));
  EXPECT_FALSE(woke_from_sleep(seconds(30), seconds(15), seconds(15)));
  EXPECT_FALSE(woke_from_sleep(seconds(-100), seconds(15), seconds(15)));
}

}  // namespace
}  // namespace varmello::sync
