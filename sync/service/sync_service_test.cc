#include "sync/service/sync_service.h"
#include "sync/service/sync_service_internal.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <map>
#include <thread>

#include "base/file_io.h"
#include "net/net_test_support.h"
#include "sync/config/settings_dir.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/sync_folder_wall.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using test_support::eventually;

const std::string kSwitchedOff = "A P2P szinkronizáló modul jelenleg ki van kapcsolva";

using SyncServiceTest = test_support::EmbeddedServiceTest;
using test_support::handle_of;

TEST_F(SyncServiceTest, DisabledServiceRefusesOperationsAndShowsTheEmptyDashboard) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = SyncService::disabled();
    auto got1 = co_await service.mode_label();
    EXPECT_EQ(got1, "disabled");
    co_await service.reload();
    auto got2 = co_await service.mode_label();
    EXPECT_EQ(got2, "disabled");
    auto now = co_await service.sync_now();
    EXPECT_EQ(now.error().message(), kSwitchedOff);
    std::string name = "a", mode = "shared_all";
    std::vector<std::string> none;
    auto folder = co_await service.create_folder(name, mode, none);
    EXPECT_EQ(folder.error().message(), kSwitchedOff);
    auto dashboard = co_await service.dashboard();
    EXPECT_EQ(dashboard.engine_mode, "disabled");
    EXPECT_EQ(dashboard.status.state_label, "Kikapcsolva");
    auto no_dir = co_await service.sync_dir();
    EXPECT_FALSE(no_dir);
    co_await service.shutdown();
    auto got3 = co_await service.mode_label();
    EXPECT_EQ(got3, "disabled");
  });
}

TEST_F(SyncServiceTest, FailedStartCarriesTheWholeMessage) {
  run_coroutine([&]() -> asio::awaitable<void> {
    // Without a settings folder or a home the settings cannot be found.
    SyncServiceOptions options{.env = Environment::from_map({})};
    std::uint16_t port = test_support::unused_port();
    options.bridge.port = port;
    auto service = co_await SyncService::start(port, std::move(options));
    auto got4 = co_await service.mode_label();
    EXPECT_EQ(got4, "failed");
    auto target = co_await service.embedded_or_bridge();
    CO_ASSERT_TRUE(!target);
    EXPECT_EQ(target.error().message(),
              "A P2P szinkronizáló motor hibával állt le: Could not determine home directory: "
              "environment variable not found");
    auto dashboard = co_await service.dashboard();
    EXPECT_EQ(dashboard.engine_mode, "failed");
    EXPECT_EQ(dashboard.status.state_label, "Nem elérhető");
    EXPECT_EQ(dashboard.last_error,
              "Could not determine home directory: environment variable not found");
    co_await service.shutdown();
  });
}

TEST_F(SyncServiceTest, EmbeddedEngineAnswersTheDashboardAndPauses) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto got5 = co_await service.mode_label();
      CO_ASSERT_TRUE(got5 == "embedded");
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      std::function<bool()> condition1 = [&] {
        return !handle->status.current().endpoint_id.empty();
      };
      CO_ASSERT_TRUE(co_await eventually(condition1, 5s));
      auto dashboard = co_await service.dashboard();
      EXPECT_EQ(dashboard.engine_mode, "embedded");
      EXPECT_EQ(dashboard.device_name, "a");
      EXPECT_EQ(dashboard.role, "host");
      EXPECT_FALSE(dashboard.key.empty());
      EXPECT_EQ(dashboard.sync_dir, handle->config.sync_dir.native());
      auto got6 = co_await service.sync_dir();
      EXPECT_EQ(got6, handle->config.sync_dir);

      CO_ASSERT_OK(co_await service.toggle_pause());
      std::function<bool()> condition2 = [&] { return handle->status.current().paused; };
      CO_ASSERT_TRUE(co_await eventually(condition2, 5s));
      CO_ASSERT_OK(co_await service.toggle_pause());
      std::function<bool()> condition3 = [&] { return !handle->status.current().paused; };
      CO_ASSERT_TRUE(co_await eventually(condition3, 5s));
      CO_ASSERT_OK(co_await service.sync_now());

      // What the scans leave out is shown: a file of a reserved pattern, the folder's own
      // repository, and, with their reasons, a file whose name is not UTF-8 (never listed as
      // synced under a name made text) and a symbolic link.
      CO_ASSERT_TRUE(base::write_file(handle->config.sync_dir / "scratch.tmp", "t").has_value());
      std::filesystem::create_directories(handle->config.sync_dir / ".git");
      CO_ASSERT_TRUE(base::write_file(handle->config.sync_dir / "bad\xff.txt", "b").has_value());
      std::filesystem::create_symlink("/etc/hostname", handle->config.sync_dir / "link");
      CO_ASSERT_OK(co_await service.sync_now());
      std::vector<std::string> left_out;
      SyncDashboardDto board;
      std::function<asio::awaitable<bool>()> shown = [&]() -> asio::awaitable<bool> {
        board = co_await service.dashboard();
        left_out = board.left_out;
        co_return left_out ==
            std::vector<std::string>{".git/", "bad\\xFF.txt", "link", "scratch.tmp"};
      };
      bool seen = false;
      for (int i = 0; i < 600 && !seen; ++i) {
        seen = co_await shown();
        if (!seen) {
          asio::steady_timer pause(co_await asio::this_coro::executor, 50ms);
          co_await pause.async_wait(asio::use_awaitable);
        }
      }
      EXPECT_TRUE(seen) << ::testing::PrintToString(left_out);
      EXPECT_EQ(board.left_out_reasons,
                (std::map<std::string, std::string>{{"bad\\xFF.txt", "name_not_utf8"},
                                                    {"link", "symbolic_link"}}));
      for (const auto& file : board.files) EXPECT_NE(file.path, "bad\uFFFD.txt");
    };
    co_await checks();
    co_await service.shutdown();
    auto got7 = co_await service.mode_label();
    EXPECT_EQ(got7, "disabled");
    EXPECT_EQ(service.running_engines(), 0);
    auto after = co_await service.sync_now();
    EXPECT_EQ(after.error().message(), kSwitchedOff);
  });
}

// The engine runs on a thread of its own; the last clone of its service, gone without a
// shutdown, stops it and joins that thread before it is itself gone.
TEST_F(SyncServiceTest, TheLastCloneGoneStopsAndJoinsTheEngine) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::shared_ptr<DashboardHandle> handle;
    {
      auto service = co_await start_embedded("a");
      handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      std::function<bool()> online = [&] {
        return handle->status.current().state_label.starts_with("Online");
      };
      CO_ASSERT_TRUE(co_await eventually(online, 5s));
      EXPECT_EQ(service.running_engines(), 1);
    }
    // The engine task has ended (it closes its queue as it ends), not merely been told to.
    EXPECT_TRUE(handle->commands->closed());
  });
}

// An engine whose thread is busy past the stop's every bound (here held inside its bind): the
// stop still waits for the thread to end, since what the engine uses must not go, nor the
// program exit, while it runs.
TEST_F(SyncServiceTest, TheStopWaitsForAnEngineThreadBusyPastEveryBound) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::uint16_t port = test_support::unused_port();
    auto options = options_for("a", port);
    options.shutdown_stop_wait = 20ms;
    options.reload_stop_grace = 20ms;
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    auto services = options.engine_services;
    options.engine_services = [services, entered, gate](const fs::path& dir) {
      EngineServices held = services(dir);
      held.bind.bind = [bind = held.bind.bind, entered, gate](net::EndpointConfig config) {
        entered->store(true);
        gate.wait();  // blocks the engine's thread itself
        return bind(std::move(config));
      };
      return held;
    };
    auto service = co_await SyncService::start(port, std::move(options));
    std::function<bool()> busy = [&] { return entered->load(); };
    CO_ASSERT_TRUE(co_await eventually(busy, 10s));
    // The engine is let go once the stop has returned, or after a while if it has not.
    auto stop_returned = std::make_shared<std::atomic<bool>>(false);
    auto engine_let_go = std::make_shared<std::atomic<bool>>(false);
    std::thread releaser([stop_returned, engine_let_go, release] {
      auto deadline = std::chrono::steady_clock::now() + 2s;
      while (!stop_returned->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      engine_let_go->store(true);
      release->set_value();
    });
    co_await service.shutdown();
    const bool let_go_before_the_stop_returned = engine_let_go->load();
    stop_returned->store(true);
    releaser.join();
    EXPECT_TRUE(let_go_before_the_stop_returned)
        << "the stop returned while the engine's thread was still busy";
    EXPECT_EQ(service.running_engines(), 0);
  });
}

TEST_F(SyncServiceTest, DeadEngineKeepsTheModeAndRefusesCommands) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::uint16_t port = test_support::unused_port();
    auto options = options_for("a", port);
    auto services = options.engine_services;
    options.engine_services = [services](const fs::path& dir) {
      EngineServices broken = services(dir);
      broken.bind.bind = [](net::EndpointConfig) -> asio::awaitable<base::Result<net::Endpoint>> {
        co_return base::Error::io("no network here");
      };
      return broken;
    };
    auto service = co_await SyncService::start(port, std::move(options));
    auto handle = co_await handle_of(service);
    CO_ASSERT_TRUE(handle != nullptr);
    std::function<bool()> condition4 = [&] { return service.running_engines() == 0; };
    CO_ASSERT_TRUE(co_await eventually(condition4, 5s));
    auto got8 = co_await service.mode_label();
    EXPECT_EQ(got8, "embedded");
    EXPECT_EQ(handle->status.current().state_label.rfind("Hiba: ", 0), 0u)
        << handle->status.current().state_label;
    for (int attempt = 0; attempt < 40; ++attempt) {
      auto now = co_await service.sync_now();
      CO_ASSERT_TRUE(!now);
      auto pause = co_await service.toggle_pause();
      CO_ASSERT_TRUE(!pause);
    }
    co_await service.shutdown();
  });
}

// Whether the state file records `path` (made outside the coroutines: g++ 12 mishandles lambdas
// made inside one).
std::function<bool()> state_records(fs::path state_file, std::string path) {
  return [state_file = std::move(state_file), path = std::move(path)] {
    auto state = SyncState::load(state_file);
    return state && state->entries.count(path) == 1;
  };
}

TEST_F(SyncServiceTest, SetKeyRestartsTheEngineWithTheNewKeyOnlyWhenItChanged) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto first = co_await handle_of(service);
      CO_ASSERT_TRUE(first != nullptr);
      std::string old_key = first->config.key;

      auto same = co_await service.set_key(old_key, false);
      CO_ASSERT_OK(same);
      EXPECT_FALSE(same->changed);
      auto got9 = co_await handle_of(service);
      EXPECT_EQ(got9, first);

      // Only spaces: a new key is generated.
      std::optional<std::string> spaces = "   ";
      auto fresh = co_await service.set_key(spaces, false);
      CO_ASSERT_OK(fresh);
      EXPECT_TRUE(fresh->changed);
      EXPECT_NE(fresh->key, old_key);
      auto second = co_await handle_of(service);
      CO_ASSERT_TRUE(second != nullptr && second != first);
      EXPECT_EQ(second->config.key, fresh->key);
      // The old engine ended before the new one started.
      EXPECT_TRUE(first->commands->closed());
      EXPECT_EQ(service.running_engines(), 1);
      auto dashboard = co_await service.dashboard();
      EXPECT_EQ(dashboard.key, fresh->key);
    };
    co_await checks();
    co_await service.shutdown();
  });
}

TEST_F(SyncServiceTest, OverlappingReloadsAndShutdownNeverRunTwoEnginesNorRestart) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::uint16_t port = test_support::unused_port();
    auto options = options_for("a", port);
    auto services = options.engine_services;
    auto service_slot = std::make_shared<std::optional<SyncService>>();
    auto most_running = std::make_shared<std::atomic<int>>(0);
    options.engine_services = [services, service_slot, most_running](const fs::path& dir) {
      // Called as an engine starts: every earlier engine must have ended.
      if (*service_slot) {
        int running = (*service_slot)->running_engines();
        int seen = most_running->load();
        while (running > seen && !most_running->compare_exchange_weak(seen, running)) {
        }
      }
      return services(dir);
    };
    auto service = co_await SyncService::start(port, std::move(options));
    *service_slot = service;
    using namespace asio::experimental::awaitable_operators;
    co_await (service.reload() && service.reload() && service.shutdown());
    EXPECT_EQ(most_running->load(), 0);
    auto got10 = co_await service.mode_label();
    EXPECT_EQ(got10, "disabled");
    co_await service.reload();  // after the shutdown nothing starts again
    auto got11 = co_await service.mode_label();
    EXPECT_EQ(got11, "disabled");
    EXPECT_EQ(service.running_engines(), 0);
    service_slot->reset();
  });
}

// A new sync folder that would reach the service's own files (the sync settings, or another
// folder the local service names) is refused before the settings file is touched; any other
// folder is taken and the engine restarts on it.
TEST_F(SyncServiceTest, ASyncFolderReachingTheServicesOwnFilesIsRefused) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::uint16_t port = test_support::unused_port();
    auto options = options_for("a", port);
    fs::path data = root() / "a" / "home" / "data";
    options.own_folders = {data};
    auto service = co_await SyncService::start(port, std::move(options));
    auto checks = [&]() -> asio::awaitable<void> {
      auto first = co_await handle_of(service);
      CO_ASSERT_TRUE(first != nullptr);
      fs::path env_file = settings_dir("a") / ".env";
      auto env_before = base::read_file(env_file);
      CO_ASSERT_OK(env_before);
      const std::vector<std::string> refused = {
          settings_dir("a").native(),
          (settings_dir("a") / "sub").native(),
          "~/..",                            // the home folder's parent holds the settings
          " " + data.native() + "/inside ",  // inside another own folder, blanks around
          "~",                               // holds the data folder
      };
      for (const auto& folder : refused) {
        SCOPED_TRACE(folder);
        std::optional<std::string> chosen = folder;
        auto answer = co_await service.update_settings(std::nullopt, chosen, std::nullopt);
        CO_ASSERT_TRUE(!answer);
        EXPECT_TRUE(answer.error().message().starts_with(kSyncFolderWallPrefix));
        EXPECT_EQ(base::read_file(env_file).value_or(""), *env_before);
        EXPECT_EQ(co_await handle_of(service), first);
      }
      EXPECT_FALSE(fs::exists(settings_dir("a") / "sub"));
      EXPECT_FALSE(fs::exists(data / "inside"));
      // A relative folder names no folder the user chose: it would be read against the
      // service's working folder.
      for (const std::string folder : {"../..", "shared", " ./x "}) {
        SCOPED_TRACE(folder);
        std::optional<std::string> chosen = folder;
        auto answer = co_await service.update_settings(std::nullopt, chosen, std::nullopt);
        CO_ASSERT_TRUE(!answer);
        EXPECT_TRUE(answer.error().message().starts_with(kRelativeSyncFolder));
        EXPECT_EQ(base::read_file(env_file).value_or(""), *env_before);
      }

      std::optional<std::string> allowed = (root() / "a" / "elsewhere").native();
      auto moved = co_await service.update_settings(std::nullopt, allowed, std::nullopt);
      CO_ASSERT_OK(moved);
      EXPECT_EQ(moved->sync_dir, *allowed);
      EXPECT_EQ(moved->engine_mode, "embedded");
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// The state file describes the sync folder it was made for. Read against a new folder, each of
// its files would become a deletion that every peer then carries out: the new engine starts
// without it, and the old state is kept beside it.
TEST_F(SyncServiceTest, ANewSyncFolderStartsFromAStateOfItsOwn) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto first = co_await handle_of(service);
      CO_ASSERT_TRUE(first != nullptr);
      write(first->config.sync_dir / "docs" / "f.txt", "content");
      fs::path state_file = settings_dir("a") / "state.json";
      std::function<bool()> recorded = state_records(state_file, "docs/f.txt");
      CO_ASSERT_TRUE(co_await eventually(recorded, 10s));

      // Only the device name: the state stays.
      std::optional<std::string> name = "renamed";
      CO_ASSERT_OK(co_await service.update_settings(name, std::nullopt, std::nullopt));
      CO_ASSERT_TRUE(fs::exists(state_file));

      fs::path new_folder = root() / "a" / "new-folder";
      std::optional<std::string> folder = new_folder.native();
      auto moved = co_await service.update_settings(std::nullopt, folder, std::nullopt);
      CO_ASSERT_OK(moved);
      EXPECT_EQ(moved->sync_dir, new_folder.native());
      auto second = co_await handle_of(service);
      CO_ASSERT_TRUE(second != nullptr && second != first);
      // The new engine's first scan is done once it shows its endpoint.
      std::function<bool()> scanned = [&] { return !second->status.current().endpoint_id.empty(); };
      CO_ASSERT_TRUE(co_await eventually(scanned, 10s));
      write(new_folder / "n.txt", "new");
      std::function<bool()> new_recorded = state_records(state_file, "n.txt");
      CO_ASSERT_TRUE(co_await eventually(new_recorded, 10s));
      auto state = SyncState::load(state_file);
      CO_ASSERT_OK(state);
      EXPECT_EQ(state->entries.count("docs/f.txt"), 0u);  // no deletion of the old folder's file

      std::vector<fs::path> kept;
      for (const auto& entry : fs::directory_iterator(settings_dir("a"))) {
        if (entry.path().filename().native().starts_with("state.json.folder-change-"))
          kept.push_back(entry.path());
      }
      CO_ASSERT_TRUE(kept.size() == 1u);
      auto old_state = SyncState::load(kept[0]);
      CO_ASSERT_OK(old_state);
      EXPECT_TRUE(is_present(old_state->entries.at("docs/f.txt")));
      EXPECT_TRUE(fs::exists(first->config.sync_dir / "docs" / "f.txt"));
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// The old folder's state is never left in place while the settings name the new folder: the old
// engine may take long to stop (its thread is held here), and a process killed meanwhile would
// start on the new folder with the state of the old one, whose every file would then go to the
// peers as a deletion.
TEST_F(SyncServiceTest, TheSettingsNeverNameTheNewFolderBesideTheOldState) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::uint16_t port = test_support::unused_port();
    auto options = options_for("a", port);
    auto hold = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    auto services = options.engine_services;
    options.engine_services = [services, hold, held, gate](const fs::path& dir) {
      EngineServices engine = services(dir);
      engine.observe = [hold, held, gate](EngineEvent) {
        if (!hold->exchange(false)) return;
        held->store(true);
        gate.wait();  // blocks the engine's thread itself
      };
      return engine;
    };
    auto service = co_await SyncService::start(port, std::move(options));
    auto checks = [&]() -> asio::awaitable<void> {
      auto first = co_await handle_of(service);
      CO_ASSERT_TRUE(first != nullptr);
      write(first->config.sync_dir / "docs" / "f.txt", "content");
      fs::path state_file = settings_dir("a") / "state.json";
      std::function<bool()> recorded = state_records(state_file, "docs/f.txt");
      CO_ASSERT_TRUE(co_await eventually(recorded, 10s));

      // A folder that cannot be made changes nothing: the state stays where it was.
      write(root() / "a" / "a-file", "x");
      std::optional<std::string> impossible = (root() / "a" / "a-file" / "sync").native();
      auto refused = co_await service.update_settings(std::nullopt, impossible, std::nullopt);
      CO_ASSERT_TRUE(!refused);
      CO_ASSERT_TRUE(recorded());
      first = co_await handle_of(service);
      CO_ASSERT_TRUE(first != nullptr);
      hold->store(true);
      write(first->config.sync_dir / "docs" / "g.txt", "more");  // the engine's next step
      std::function<bool()> is_held = [&] { return held->load(); };
      CO_ASSERT_TRUE(co_await eventually(is_held, 10s));

      // What a start would find, looked at until the settings name the new folder; the engine is
      // let go once its stop has begun (the shutdown waits in its queue).
      fs::path new_folder = root() / "a" / "new-folder";
      Environment environment = service.environment();
      auto names_new_folder = std::make_shared<std::atomic<bool>>(false);
      auto old_state_there = std::make_shared<std::atomic<bool>>(false);
      std::thread looker([&, environment, names_new_folder, old_state_there, release] {
        bool released = false;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
          auto stored = Config::load_from(settings_dir("a"), environment);
          if (stored && stored->sync_dir == new_folder) {
            names_new_folder->store(true);
            auto state = SyncState::load(state_file);
            old_state_there->store(state && state->entries.contains("docs/f.txt"));
            break;
          }
          if (!released && first->commands->has_pending()) {
            release->set_value();
            released = true;
          }
          std::this_thread::sleep_for(2ms);
        }
        if (!released) release->set_value();
      });
      std::optional<std::string> folder = new_folder.native();
      auto moved = co_await service.update_settings(std::nullopt, folder, std::nullopt);
      looker.join();
      CO_ASSERT_OK(moved);
      EXPECT_TRUE(names_new_folder->load());
      EXPECT_FALSE(old_state_there->load())
          << "the settings named the new folder while state.json still held the old one";
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// A sync folder that is gone (a drive not mounted) is not made again around a folder created in
// it: the next scan would take every file the folder held for deleted.
TEST_F(SyncServiceTest, NoFolderIsCreatedInASyncFolderThatIsGone) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      fs::path sync_dir = handle->config.sync_dir;
      write(sync_dir / "docs" / "f.txt", "content");
      std::function<bool()> known = [&] {
        auto guard = handle->state->lock.try_read();
        return guard && handle->state->value.entries.contains("docs/f.txt");
      };
      CO_ASSERT_TRUE(co_await eventually(known, 10s));
      fs::remove_all(sync_dir);
      std::vector<std::string> none;
      auto made = co_await service.create_folder("new", "shared_all", none);
      CO_ASSERT_TRUE(!made);
      EXPECT_EQ(made.error().message(), std::string(kMissingSyncFolderPrefix) + sync_dir.native());
      EXPECT_FALSE(fs::exists(sync_dir));
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// Changes of the device name, the interval and the key made at the same time are all kept: each
// one starts from the configuration the one before it left, in memory and in the settings file.
TEST_F(SyncServiceTest, SettingsChangedAtTheSameTimeAreAllKept) {
  using namespace asio::experimental::awaitable_operators;
  run_coroutine([&]() -> asio::awaitable<void> {
    // No device name from the environment, which would win over the one stored.
    std::uint16_t port = test_support::unused_port();
    auto options = options_for("a", port);
    options.env = Environment::from_map({{"VARMELLO_CONFIG_DIR", settings_dir("a").native()},
                                         {"HOME", (root() / "a" / "home").native()},
                                         {"VARMELLO_NETWORK_MODE", "local_only"}});
    auto service = co_await SyncService::start(port, std::move(options));
    auto checks = [&]() -> asio::awaitable<void> {
      for (std::uint64_t round = 0; round < 3; ++round) {
        std::optional<std::string> name = "device-" + std::to_string(round);
        std::optional<std::uint64_t> interval = 40 + round;
        auto [named, timed, keyed] =
            co_await (service.update_settings(name, std::nullopt, std::nullopt) &&
                      service.update_settings(std::nullopt, std::nullopt, interval) &&
                      service.set_key(std::nullopt, true));
        CO_ASSERT_OK(named);
        CO_ASSERT_OK(timed);
        CO_ASSERT_OK(keyed);
        auto handle = co_await handle_of(service);
        CO_ASSERT_TRUE(handle != nullptr);
        EXPECT_EQ(handle->config.device_name, *name);
        EXPECT_EQ(handle->config.sync_interval_secs, *interval);
        EXPECT_EQ(handle->config.key, keyed->key);
        auto stored = Config::load_from(settings_dir("a"), service.environment());
        CO_ASSERT_OK(stored);
        EXPECT_EQ(stored->device_name, *name);
        EXPECT_EQ(stored->sync_interval_secs, *interval);
        EXPECT_EQ(stored->key, keyed->key);
      }
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// The page reads the dashboard every few seconds: while the watcher reports nothing the answer
// gives the last walk of the folder again, and a folder made by hand or by the service shows in
// the next answers all the same.
TEST_F(SyncServiceTest, TheDashboardWalksTheWatchedFolderAgainOnlyAfterAChange) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      const fs::path sync_dir = handle->config.sync_dir;
      std::function<bool()> watched = [&] { return handle->folder_watch->watched.load(); };
      CO_ASSERT_TRUE(co_await eventually(watched, 10s));
      auto built = [&] {
        std::lock_guard lock(handle->walk_cache->mutex);
        return std::make_pair(handle->walk_cache->walked_at, handle->walk_cache->rows.get());
      };
      // The engine's own first writes may still come in: two answers in a row from one walk
      // and one set of rows.
      bool reused = false;
      for (int i = 0; i < 200 && !reused; ++i) {
        (void)co_await service.dashboard();
        const auto first = built();
        (void)co_await service.dashboard();
        reused = built() == first;
        if (!reused) {
          asio::steady_timer pause(co_await asio::this_coro::executor, 50ms);
          co_await pause.async_wait(asio::use_awaitable);
        }
      }
      CO_ASSERT_TRUE(reused);

      auto lists = [&](std::string name) -> asio::awaitable<bool> {
        for (int i = 0; i < 400; ++i) {
          auto dashboard = co_await service.dashboard();
          for (const auto& row : dashboard.folders) {
            if (row.name == name) co_return true;
          }
          asio::steady_timer pause(co_await asio::this_coro::executor, 25ms);
          co_await pause.async_wait(asio::use_awaitable);
        }
        co_return false;
      };
      fs::create_directories(sync_dir / "by-hand" / "inner");
      EXPECT_TRUE(co_await lists("by-hand/inner"));
      // A file the engine scans changes its state: the next answers have its row.
      write(sync_dir / "by-hand" / "inner" / "note.txt", "new");
      bool has_row = false;
      for (int i = 0; i < 400 && !has_row; ++i) {
        for (const auto& row : (co_await service.dashboard()).files) {
          has_row |= row.path == "by-hand/inner/note.txt";
        }
        if (!has_row) {
          asio::steady_timer pause(co_await asio::this_coro::executor, 25ms);
          co_await pause.async_wait(asio::use_awaitable);
        }
      }
      EXPECT_TRUE(has_row);
      // Made by the service: listed in the very next answer.
      std::string name = "made", mode = "shared_all";
      std::vector<std::string> none;
      (void)co_await service.dashboard();
      CO_ASSERT_OK(co_await service.create_folder(name, mode, none));
      auto next = co_await service.dashboard();
      bool listed = false;
      for (const auto& row : next.folders) listed |= row.name == "made";
      EXPECT_TRUE(listed);
    };
    co_await checks();
    co_await service.shutdown();
  });
}

TEST_F(SyncServiceTest, SharingAFolderAgainRestampsItsEntriesInTheStateFile) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      write(handle->config.sync_dir / "docs" / "f.txt", "content");
      fs::path state_file = settings_dir("a") / "state.json";
      // The engine's scan records the file.
      std::function<bool()> condition5 = state_records(state_file, "docs/f.txt");
      CO_ASSERT_TRUE(co_await eventually(condition5, 10s));
      auto before = SyncState::load(state_file);
      CO_ASSERT_OK(before);
      auto stamp_before = record_stamp(before->entries.at("docs/f.txt"));

      std::string docs = "docs", local = "local_only", shared = "shared_all";
      std::vector<std::string> none;
      CO_ASSERT_OK(co_await service.set_folder_permission(docs, local, none, none));
      auto unchanged = SyncState::load(state_file);
      CO_ASSERT_OK(unchanged);
      EXPECT_EQ(record_stamp(unchanged->entries.at("docs/f.txt")), stamp_before);

      CO_ASSERT_OK(co_await service.set_folder_permission(docs, shared, none, none));
      auto after = SyncState::load(state_file);
      CO_ASSERT_OK(after);
      EXPECT_GT(record_stamp(after->entries.at("docs/f.txt")), stamp_before);
      SyncState memory;
      {
        auto guard = co_await handle->state->lock.read();
        memory = handle->state->value;
      }
      EXPECT_GT(record_stamp(memory.entries.at("docs/f.txt")), stamp_before);
    };
    co_await checks();
    co_await service.shutdown();
  });
}

}  // namespace
}  // namespace varmello::sync
