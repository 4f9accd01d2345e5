// The scheduler's loop and its pacing against a real vault: due schedule automations, watches
// under their cooldown, transfer events, and runs that storage refused to record.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "automation/engine_test_support.h"
#include "automation/scheduler.h"
#include "base/blocking.h"
#include "vault/automations/automations.h"

namespace varmello::automation {
namespace {

namespace asio = boost::asio;
using testing::config_of;
using testing::EngineTest;

TEST_F(EngineTest, SchedulerStartsDueWatchAndTransferAutomationsAndEndsOnStop) {
  std::filesystem::create_directories(dir() / "watched");
  auto schedule = stored(
      {.id = "sch", .name = "Sch", .interval_minutes = 1, .actions = {{.kind = "notify_in_app"}}});
  auto watch = stored_watch();
  auto transfer =
      stored({.id = "trn",
              .name = "Trn",
              .trigger_kind = "event",
              .event_type = "transfer_completed",
              .actions = {{.kind = "notify_in_app",
                           .config = config_of({{"message", "{{transfer_name}} {{size_mb}}"}})}}});
  stored({.id = "other",
          .name = "Other",
          .trigger_kind = "event",
          .event_type = "transfer_completed "});

  base::Broadcast<core::TransferEvent> transfers(16);
  std::atomic<bool> stop = false;
  auto notify = std::make_shared<base::Notify>();
  SchedulerOptions options{.tick = std::chrono::milliseconds(20)};
  std::atomic<int> sweeps = 0;
  options.reminder_sweep = [&]() -> asio::awaitable<void> {
    ++sweeps;
    co_return;
  };
  options.wait_for_stop = [&stop, notify]() -> asio::awaitable<void> {
    for (;;) {
      const auto seen = notify->epoch();
      if (stop) co_return;
      co_await notify->wait(seen);
    }
  };
  auto strand = asio::make_strand(io_);
  auto ended =
      asio::co_spawn(strand, run_automation_scheduler(services_, transfers.subscribe(), options),
                     asio::use_future);

  ASSERT_TRUE(eventually([&] { return sweeps.load() >= 3; }));
  EXPECT_EQ(run_count("sch"), 0u);  // not due before its interval
  EXPECT_EQ(run_count("wat"), 0u);  // the folder is empty
  clock().advance(std::chrono::minutes(1));
  ASSERT_TRUE(eventually([&] { return run_count("sch") == 1; }));

  std::ofstream(dir() / "watched" / "big.bin") << std::string(1100000, 'x');
  ASSERT_TRUE(eventually([&] { return run_count("wat") == 1; }));
  // Within its cooldown the watch is not examined again, however many ticks pass.
  const int seen_sweeps = sweeps.load();
  ASSERT_TRUE(eventually([&] { return sweeps.load() >= seen_sweeps + 5 && !running("wat"); }));
  EXPECT_EQ(run_count("wat"), 1u);
  clock().advance(std::chrono::minutes(15));
  ASSERT_TRUE(eventually([&] { return run_count("wat") == 2; }));

  core::TransferJob job{.id = "job-1",
                        .status = core::TransferJobStatus::completed,
                        .completed_files = 4,
                        .total_bytes = 3 * 1048576,
                        .label = "Photos"};
  core::TransferJob failed = job;
  failed.id = "job-2";
  failed.status = core::TransferJobStatus::cancelled;
  transfers.send(core::JobUpdated{failed});
  transfers.send(core::JobUpdated{job});
  transfers.send(core::JobUpdated{job});  // the same finished job again
  ASSERT_TRUE(eventually([&] { return run_count("trn") == 1 && !running("trn"); }));
  const int after = sweeps.load();
  ASSERT_TRUE(eventually([&] { return sweeps.load() >= after + 3; }));
  EXPECT_EQ(run_count("trn"), 1u);
  EXPECT_EQ(run_count("other"), 0u);
  const auto runs = vault::list_automation_runs(vault_, "trn").value();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].trigger_source, "event:transfer_completed");
  EXPECT_EQ(runs[0].output, "[1] Értesítés elküldve: Photos 3.0");

  stop = true;
  notify->notify_all();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// While storage refuses to record runs (a full disk), a run's stamp does not move: the scheduler
// still starts a schedule automation once per interval and a watch once per cooldown, not on
// every tick, and a run recorded again hands the pacing back to storage.
TEST_F(EngineTest, RunsThatCannotBeRecordedAreNotStartedAgainOnEveryTick) {
  std::filesystem::create_directories(dir() / "watched");
  std::ofstream(dir() / "watched" / "big.bin") << std::string(1100000, 'x');
  stored(
      {.id = "sch", .name = "Sch", .interval_minutes = 60, .actions = {{.kind = "notify_in_app"}}});
  stored_watch();
  auto refuse_runs = [&](bool refused) {
    auto lock = vault_.lock_database(vault::DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute(
        refused ? "CREATE TRIGGER refuse_runs BEFORE INSERT ON automation_runs "
                  "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"
                : "DROP TRIGGER refuse_runs"));
  };
  auto started = [&](const std::string& id) {
    std::lock_guard lock(mutex_);
    return std::count_if(events_.begin(), events_.end(), [&](const std::string& event) {
      return nlohmann::json::parse(event).value("automation_id", "") == id;
    });
  };
  auto tick = [&] {
    run(run_scheduler_tick(services_));
    ASSERT_TRUE(eventually([&] { return !running("sch") && !running("wat"); }));
  };
  refuse_runs(true);
  clock().advance(std::chrono::minutes(60));
  tick();
  EXPECT_EQ(started("sch"), 1);
  EXPECT_EQ(started("wat"), 1);
  EXPECT_EQ(run_count("sch"), 0u);  // nothing was recorded
  tick();
  tick();
  EXPECT_EQ(started("sch"), 1);
  EXPECT_EQ(started("wat"), 1);
  clock().advance(std::chrono::minutes(15));
  tick();
  EXPECT_EQ(started("sch"), 1);
  EXPECT_EQ(started("wat"), 2);  // its cooldown has passed
  clock().advance(std::chrono::minutes(45));
  tick();
  EXPECT_EQ(started("sch"), 2);  // one interval after the unrecorded run
  EXPECT_EQ(started("wat"), 3);

  refuse_runs(false);
  clock().advance(std::chrono::minutes(60));
  tick();
  EXPECT_EQ(started("sch"), 3);
  EXPECT_EQ(run_count("sch"), 1u);
  EXPECT_EQ(run_count("wat"), 1u);
  tick();
  EXPECT_EQ(started("sch"), 3);  // paced by its stored next run again
  EXPECT_EQ(started("wat"), 4);
}

}  // namespace
}  // namespace varmello::automation
