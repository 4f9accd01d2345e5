#include "shell/tray_sync.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "sync/service/sync_service.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::shell {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

const std::string kSwitchedOff = "A P2P szinkronizáló modul jelenleg ki van kapcsolva";

// The service's runtime on a thread of its own, as the desktop program has it.
class TraySyncTest : public sync::test_support::ServiceSandboxTest {
 protected:
  TraySyncTest() : thread_([this] { runtime_.run(); }) {
    ::setenv("HOME", (root() / "home").c_str(), 1);
  }
  ~TraySyncTest() override {
    guard_.reset();
    thread_.join();
  }

  // Runs `work` on the runtime and waits for its value.
  template <typename T>
  T on_runtime(asio::awaitable<T> work) {
    return asio::co_spawn(runtime_, std::move(work), asio::use_future).get();
  }

  base::Result<void> answer_of(const sync::SyncService& service, TraySyncRequest request) {
    auto answered = std::make_shared<std::promise<base::Result<void>>>();
    std::future<base::Result<void>> answer = answered->get_future();
    request_tray_sync(runtime_, service, request,
                      [answered](base::Result<void> outcome) { answered->set_value(outcome); });
    EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
    return answer.get();
  }

  // In an optional: a future's value must be default-constructible.
  static asio::awaitable<std::optional<sync::SyncService>> start(
      std::uint16_t port, sync::SyncServiceOptions options) {
    co_return co_await sync::SyncService::start(port, std::move(options));
  }
  static asio::awaitable<bool> paused(sync::SyncService service) {
    auto dashboard = co_await service.dashboard();
    co_return dashboard.status.paused;
  }
  static asio::awaitable<std::string> folder_of(sync::SyncService service) {
    auto dashboard = co_await service.dashboard();
    co_return dashboard.sync_dir;
  }
  static asio::awaitable<void> stop(sync::SyncService service) { co_await service.shutdown(); }

  asio::io_context runtime_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{runtime_.get_executor()};
  std::thread thread_;
};

TEST_F(TraySyncTest, ASwitchedOffServiceRefusesAndTheFolderIsVarmelloInTheHome) {
  auto service = sync::SyncService::disabled();
  for (auto request : {TraySyncRequest::SyncNow, TraySyncRequest::TogglePause}) {
    auto outcome = answer_of(service, request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message(), kSwitchedOff);
  }
  EXPECT_EQ(tray_sync_folder(runtime_, service, 30s), root() / "home" / "Varmello");
}

TEST_F(TraySyncTest, TheRunningEngineTakesTheRequestsAndNamesItsFolder) {
  std::uint16_t port = sync::test_support::unused_port();
  auto started = on_runtime(start(port, options_for("a", port)));
  ASSERT_TRUE(started);
  sync::SyncService service = *started;

  ASSERT_TRUE(answer_of(service, TraySyncRequest::TogglePause));
  bool now_paused = false;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       !now_paused && std::chrono::steady_clock::now() < deadline;) {
    now_paused = on_runtime(paused(service));
    if (!now_paused) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(now_paused);
  ASSERT_TRUE(answer_of(service, TraySyncRequest::TogglePause));
  EXPECT_TRUE(answer_of(service, TraySyncRequest::SyncNow));

  std::string folder = on_runtime(folder_of(service));
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(tray_sync_folder(runtime_, service, 30s), std::filesystem::path(folder));
  EXPECT_NE(std::filesystem::path(folder), root() / "home" / "Varmello");
  on_runtime(stop(service));
}

}  // namespace
}  // namespace varmello::shell
