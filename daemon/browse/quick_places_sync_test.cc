// The quick places with a running sync service: its folder is a quick place and a volume while
// it exists, and neither once it is gone.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "daemon/browse/browse_test_support.h"
#include "daemon/core/route_test_support.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs a sync service on a context served by two threads and puts it into the state of a route
// harness, so a test can query the route while the service lives. Coroutines are awaited through
// run(), so the threads must be running before the first call and until the shutdown has finished.
class QuickPlacesSyncTest : public sync::test_support::ServiceSandboxTest {
 protected:
  void SetUp() override {
    ServiceSandboxTest::SetUp();
    sync_dir_ = root() / "shared";
    home_.emplace(root() / "home");
    // Made so that "desktop" shows up among the quick folders the test expects.
    fs::create_directories(root() / "home" / "Desktop");
    fs::create_directories(sync_dir_);
    // The threads have nothing to do yet; the guard in work_ keeps run() from returning at once.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
    sync::SyncServiceOptions options = options_for("desk", sync::test_support::unused_port());
    const sync::Environment env =
        sync::Environment::from_map({{"VARMELLO_CONFIG_DIR", settings_dir("desk").native()},
                                     {"HOME", (root() / "home").native()},
                                     {"VARMELLO_NETWORK_MODE", "local_only"},
                                     {"VARMELLO_DEVICE_NAME", "desk"},
                                     {"VARMELLO_SYNC_DIR", sync_dir_.native()}});
    options.env = env;
    // The given factory is copied before it is replaced, because the new one calls it and then
    // sets the same environment the service itself gets.
    auto base_services = options.engine_services;
    options.engine_services = [base_services, env](const fs::path& dir) {
      auto services = base_services(dir);
      services.env = env;
      return services;
    };
    sync_ = run(started(std::move(options)));
    ASSERT_TRUE(sync_.has_value());
    api_.emplace(root() / "config");
    api_->state().sync = std::make_shared<sync::SyncService>(*sync_);
  }
  void TearDown() override {
    // The order matters: the shutdown needs the threads, dropping the guard lets run() return once
    // no work is left, and only after the join are the harness and the home taken down.
    if (sync_) run(sync_->shutdown());
    work_.reset();
    for (auto& thread : threads_) thread.join();
    api_.reset();
    home_.reset();
    ServiceSandboxTest::TearDown();
  }

  // Call it from the test thread: get() blocks, and on a thread of context_ it would hold up a
  // thread that has to run the work. An exception of the coroutine is rethrown here.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future).get();
  }
  // Wraps the service in an optional so that the result fits sync_, which is empty until the start
  // succeeds.
  static boost::asio::awaitable<std::optional<sync::SyncService>> started(
      sync::SyncServiceOptions options) {
    auto service = co_await sync::SyncService::start(options.bridge.port, std::move(options));
    co_return std::optional<sync::SyncService>(std::move(service));
  }

  // EXPECT is used since ASSERT works only in functions returning void; a wrong status is recorded
  // and the body is still parsed.
  json places() {
    auto answer = api_->get("/api/browse/quick-places");
    EXPECT_EQ(answer.status, 200u);
    return testing::json_of(answer);
  }

  fs::path sync_dir_;
  std::optional<testing::ScopedHome> home_;
  boost::asio::io_context context_;
  // Built from context_, so it must be declared after it.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::vector<std::thread> threads_;
  std::optional<sync::SyncService> sync_;
  std::optional<testing::RouteHarness> api_;
};

TEST_F(QuickPlacesSyncTest, TheSyncFolderIsAPlaceAndAVolumeWhileItExists) {
  const json with_sync = places();
  std::vector<std::string> ids;
  for (const auto& folder : with_sync["quick_folders"]) ids.push_back(folder["id"]);
  // The order is part of the check: the sync folder comes third, which the index 2 below relies
  // on.
  EXPECT_EQ(ids, (std::vector<std::string>{"home", "desktop", "sync"}));
  EXPECT_EQ(with_sync["quick_folders"][2]["os_path"], sync_dir_.string());
  // The route appends the sync volume last, so back() finds it however many volumes the machine
  // has.
  const json& last_volume = with_sync["volumes"].back();
  EXPECT_EQ(last_volume["id"], "varmello-p2p-sync");
  EXPECT_EQ(last_volume["label"], "Varmello Sync");
  EXPECT_EQ(last_volume["uri"], "local://" + sync_dir_.string());
  EXPECT_EQ(last_volume["kind"], "peer_drive");
  EXPECT_EQ(last_volume["fs_type"], "ostrel-p2p");
  EXPECT_EQ(last_volume["is_online"], true);

  // The engine makes its folder as it starts (on its own thread, after the service's start
  // returned): the folder is removed once the engine is past that, or it could come back.
  ASSERT_TRUE(
      base::testing::eventually([&] { return !run(sync_->dashboard()).status.endpoint_id.empty(); },
                                std::chrono::seconds(60)));
  fs::remove_all(sync_dir_);
  // The service still runs and was not restarted, so this shows that the route looks at the disk
  // anew for a request.
  const json without = places();
  EXPECT_EQ(without["quick_folders"].size(), 2u);
  for (const auto& volume : without["volumes"]) EXPECT_NE(volume["id"], "varmello-p2p-sync");
}

}  // namespace
}  // namespace varmello::daemon
