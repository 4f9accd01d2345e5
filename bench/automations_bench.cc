// The automation scheduler's tick over 10,000 stored automations of which 1% are due (the due
// and watch queries and the start of the 100 background runs), and the condition evaluation of
// a watch automation over a folder of 100,000 files (the walk stops at its bound of 40,000
// entries, as the engine specifies) beside `du -s` of the same folder. Each measurement runs
// --runs=N (5) times; prints min and median. Goals: a tick under 250 ms, the watch evaluation
// under 3.5 s (its walk is bounded by 3 s). Exits 1 when a goal is missed or a step fails.
//
//   automations_bench [--runs=5]
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "automation/conditions.h"
#include "automation/scheduler.h"
#include "base/process.h"
#include "vault/automations/automations.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using varmello::vault::VaultManager;

// Fills a temporary vault with automations, half watch and half schedule, and times scheduler
// ticks as coroutines on an io_context driven by one background thread. Before each tick the rows
// are put back to the same due state, and after it the loop waits until no run is active, so ticks
// do not overlap. The context is then shut down, and the second part times the condition
// evaluation and du on the main thread over a freshly written tree. A missed goal or failed check
// sets a flag and lets the remaining measurements print, while a setup error returns at once.
constexpr int kAutomations = 10'000;
constexpr int kDue = kAutomations / 100;
constexpr int kFiles = 100'000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times in seconds, one per run. Both figures need at least one entry, which main ensures by
// raising the run count to 1 or more.
struct Figures {
  std::vector<double> runs;
  double min() const { return *std::min_element(runs.begin(), runs.end()); }
  double median() const {
    auto sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    // Sorting a copy keeps the runs in measured order. For an even count this takes the upper of
    // the two middle values: with 4 runs, index 2, the third smallest.
    return sorted[sorted.size() / 2];
  }
};

// Holds the database lock until the whole batch has run. False means either that the lock was not
// obtained or that the SQL failed.
bool run_sql(VaultManager& vault, const std::string& sql) {
  auto lock = vault.lock_database(varmello::vault::DatabaseUser::vault_core);
  if (!lock) return false;
  return lock->connection().execute_batch(sql).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    // Text that is not a number parses as 0 and so becomes one run.
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
  }
  const fs::path root =
      fs::temp_directory_path() / ("automations_bench_" + std::to_string(::getpid()));
  fs::create_directories(root);
  bool failed = false;

  auto opened = VaultManager::open(root / "vault", {});
  if (!opened) {
    std::fprintf(stderr, "vault: %s\n", opened.error().to_string().c_str());
    return 1;
  }
  VaultManager vault = std::move(*opened);
  for (int i = 0; i < kAutomations; ++i) {
    varmello::vault::UpsertAutomationReq request{.id = "auto_" + std::to_string(i),
                                                 .name = "Rule " + std::to_string(i),
                                                 .trigger_kind = i % 2 ? "schedule" : "watch",
                                                 .watch_path = (root / "absent").string(),
                                                 .conditions = {{.kind = "path_exists"}},
                                                 .actions = {{.kind = "notify_in_app"}}};
    if (!varmello::vault::upsert_automation(vault, std::move(request))) {
      std::fprintf(stderr, "upsert failed\n");
      return 1;
    }
  }
  // Every watch automation ran a minute ago (inside its cooldown); 1% of all are due schedules.
  const std::string reset =
      "UPDATE automations SET last_run_ms=" + std::to_string(vault.now_ms() - 60000) +
      " WHERE trigger_kind='watch'; UPDATE automations SET next_run_ms=1 WHERE trigger_kind="
      "'schedule' AND CAST(substr(id, 6) AS INTEGER) < " +
      std::to_string(kDue * 2) + ";";

  asio::io_context io(4);
  // Keeps io.run() from returning while no coroutine is queued, as between two ticks.
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  varmello::automation::AutomationServices services{
      .vault = vault.clone(),
      .executor = io.get_executor(),
      .dispatch = {.vault = vault.clone()},
  };
  services.publish_event = [](std::string) {};
  Figures tick;
  for (int run = 0; run < runs; ++run) {
    // Schedules have odd numbers, and substr(id, 6) drops the "auto_" prefix, so the bound of 200
    // picks 1, 3, ... 199: exactly 100 due rows.
    if (!run_sql(vault, reset)) {
      std::fprintf(stderr, "reset failed\n");
      return 1;
    }
    const auto start = Clock::now();
    // get() blocks until the tick coroutine ends, so the time covers the tick itself and not the
    // background runs still going afterwards.
    asio::co_spawn(io, varmello::automation::run_scheduler_tick(services), asio::use_future).get();
    tick.runs.push_back(seconds_since(start));
    // Let the started runs finish before the next tick.
    for (;;) {
      // Reads the number of active runs under the shared lock. The coroutine uses the lambda's
      // captures, so the lambda must outlive it; the blocking get() below ensures that.
      auto check = [&]() -> asio::awaitable<std::size_t> {
        auto guard = co_await services.running.lock->read();
        co_return services.running.ids->size();
      };
      if (asio::co_spawn(io, check(), asio::use_future).get() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const auto due_runs = varmello::vault::list_automation_runs(vault, std::nullopt);
  std::printf("scheduler tick, %d automations, %d due: min %.1f ms, median %.1f ms\n", kAutomations,
              kDue, tick.min() * 1000, tick.median() * 1000);
  // Without a recorded run the ticks started nothing, and their times would say nothing about the
  // goal.
  if (!due_runs || due_runs->empty()) {
    std::fprintf(stderr, "no run was recorded\n");
    failed = true;
  }
  if (tick.median() > 0.25) {
    std::printf("GOAL MISSED: the tick takes over 250 ms\n");
    failed = true;
  }
  // The active runs have drained by now, so stopping cuts none off. The thread must be joined
  // before its destructor runs, or the program terminates.
  work.reset();
  io.stop();
  runner.join();

  const fs::path tree = root / "tree";
  for (int folder = 0; folder < 100; ++folder) {
    const fs::path dir = tree / ("d" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < kFiles / 100; ++file) {
      // The temporary stream closes at the end of the statement, so each 10-byte file is written
      // out before the next is opened.
      std::ofstream(dir / ("f" + std::to_string(file))) << "0123456789";
    }
  }
  // The tree holds 100,000 files of 10 bytes, about 1 MB, far below this threshold, so the loop
  // below treats a match as a failure.
  varmello::vault::AutomationDto watch{
      .name = "Watch", .trigger_kind = "watch", .watch_path = tree.string(), .threshold_mb = 500};
  auto system = varmello::automation::real_system_provider();
  Figures evaluation;
  Figures du;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    auto [matched, vars] =
        varmello::automation::evaluate_automation_conditions_blocking(watch, {}, *system);
    evaluation.runs.push_back(seconds_since(start));
    if (matched || vars["file_count"] == "0") {
      std::fprintf(stderr, "unexpected evaluation: %s files\n", vars["file_count"].c_str());
      failed = true;
    }
    // Restarts the clock so that du is timed alone, including the start of its process.
    start = Clock::now();
    auto output = varmello::base::run_process({.program = "du", .args = {"-s", tree.string()}});
    du.runs.push_back(seconds_since(start));
    if (!output || !output->success()) {
      std::fprintf(stderr, "du failed\n");
      failed = true;
    }
  }
  std::printf(
      "watch evaluation over %d files (walk bounded at 40000 entries): min %.1f ms, "
      "median %.1f ms\n",
      kFiles, evaluation.min() * 1000, evaluation.median() * 1000);
  std::printf("du -s of the same folder: min %.1f ms, median %.1f ms\n", du.min() * 1000,
              du.median() * 1000);
  if (evaluation.median() > 3.5) {
    std::printf("GOAL MISSED: the watch evaluation takes over 3.5 s\n");
    failed = true;
  }
  std::error_code ignored;
  // The error_code overload does not throw on a failed removal, so cleanup cannot change the exit
  // status.
  fs::remove_all(root, ignored);
  return failed ? 1 : 0;
}
