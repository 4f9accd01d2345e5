// One folder-sync engine per sync settings folder: a second service on the same folder (another
// program whose configuration folder differs) runs none and says which process runs it, and a
// service that stops or restarts its own engine gives the folder back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>

#include <string>

#include "base/file_lock.h"
#include "net/net_test_support.h"
#include "sync/config/settings_dir.h"
#include "sync/service/sync_service.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using net::testing::run_coroutine;
using test_support::eventually;
using test_support::handle_of;

using OneEnginePerSettingsFolderTest = test_support::EmbeddedServiceTest;

// The endpoint id the running engine of `service` shows, once it has bound.
asio::awaitable<std::string> endpoint_of(const SyncService& service) {
  auto handle = co_await handle_of(service);
  if (!handle) co_return std::string();
  std::function<bool()> bound = [handle] { return !handle->status.current().endpoint_id.empty(); };
  if (!co_await eventually(bound, 10s)) co_return std::string();
  co_return handle->status.current().endpoint_id;
}

TEST_F(OneEnginePerSettingsFolderTest, ASecondServiceOnTheSameSettingsFolderRunsNoEngine) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto first = co_await start_embedded("a");
    const std::string first_id = co_await endpoint_of(first);
    CO_ASSERT_TRUE(!first_id.empty());

    // The same settings folder, another port: nothing to bridge to, so an engine would start.
    std::uint16_t port = test_support::unused_port();
    auto second = co_await SyncService::start(port, options_for("a", port));
    auto second_mode = co_await second.mode_label();
    EXPECT_EQ(second_mode, "failed");
    EXPECT_EQ(second.running_engines(), 0);
    EXPECT_EQ(binds_->load(), 1) << "the second service bound an endpoint of the same identity";

    const std::string folder = settings_dir("a").string();
    const std::string expected =
        "Egy másik program (folyamat " + std::to_string(::getpid()) +
        ") futtatja a mappaszinkronizálást ezen a beállítási mappán: " + folder;
    auto dashboard = co_await second.dashboard();
    EXPECT_EQ(dashboard.engine_mode, "failed");
    EXPECT_EQ(dashboard.last_error, expected);
    auto refused = co_await second.sync_now();
    CO_ASSERT_TRUE(!refused);
    EXPECT_EQ(refused.error().message(), "A P2P szinkronizáló motor hibával állt le: " + expected);

    // The first engine runs on, undisturbed.
    auto first_mode = co_await first.mode_label();
    EXPECT_EQ(first_mode, "embedded");
    CO_ASSERT_OK(co_await first.sync_now());

    // Once the first has stopped, the second takes the folder over at its next start.
    co_await first.shutdown();
    co_await second.reload();
    auto took_over = co_await second.mode_label();
    EXPECT_EQ(took_over, "embedded");
    EXPECT_EQ(co_await endpoint_of(second), first_id);
    co_await second.shutdown();
  });
}

// A reload stops the engine and starts it again in the same service: it gives the folder back
// and takes it again, every time, and the lock file names this process.
TEST_F(OneEnginePerSettingsFolderTest, ARestartInTheSameServiceTakesTheFolderAgain) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    for (int restart = 0; restart < 3; ++restart) {
      co_await service.reload();
      auto mode = co_await service.mode_label();
      EXPECT_EQ(mode, "embedded") << "restart " << restart;
      EXPECT_EQ(service.running_engines(), 1);
    }
    const auto lock_file = settings_dir("a") / kEngineLockFileName;
    EXPECT_EQ(base::FileLock::recorded_holder(lock_file), ::getpid());
    // Still held: nobody else may take it while the engine runs.
    {
      auto taken = base::FileLock::try_lock(lock_file);
      EXPECT_FALSE(taken);
    }
    co_await service.shutdown();
    // Given back at the stop.
    auto free = base::FileLock::try_lock(lock_file);
    EXPECT_TRUE(free) << free.error().to_string();
  });
}

// Settings folders of their own never get in each other's way.
TEST_F(OneEnginePerSettingsFolderTest, ServicesOnSettingsFoldersOfTheirOwnBothRunEngines) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto first = co_await start_embedded("a");
    auto second = co_await start_embedded("b");
    auto first_mode = co_await first.mode_label();
    auto second_mode = co_await second.mode_label();
    EXPECT_EQ(first_mode, "embedded");
    EXPECT_EQ(second_mode, "embedded");
    co_await second.shutdown();
    co_await first.shutdown();
  });
}

}  // namespace
}  // namespace varmello::sync
