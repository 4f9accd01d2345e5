// One project of 10,000 tasks: the store's whole-project list (read from the vault database)
// and its JSON answer, timed apart. The list route's goal is under 50 ms for both together
// (bench/run-projects-board-render times the route through the real service). BENCH_PRAGMA
// runs SQL on the connection first (say "PRAGMA cache_size=-32000;") to try connection settings.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ids.h"
#include "base/json.h"
#include "vault/db/sqlite.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;

vault::VaultManager& seeded_vault() {
  static vault::VaultManager vault = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("projects-bench-" + base::new_uuid_v4());
    auto opened = vault::VaultManager::open(dir);
    if (!opened) std::abort();
    if (const char* pragma = std::getenv("BENCH_PRAGMA")) {
      auto lock = opened->lock_database(vault::DatabaseUser::vault_core);
      if (!lock || !lock->connection().execute_batch(pragma)) std::abort();
    }
    vault::CreateProjectReq request;
    request.name = "Bench project";
    auto project = vault::create_project(*opened, request);
    if (!project) std::abort();
    for (int i = 0; i < 10'000; ++i) {
      vault::CreateProjectTaskReq task;
      task.title = "Task " + std::to_string(i) + ": prepare the quarterly report section";
      task.description = "Collect the figures of department " + std::to_string(i % 13);
      task.status = i % 2 ? "todo" : "done";
      task.assignee = "Person " + std::to_string(i % 20);
      task.checklist = {{.id = "c" + std::to_string(i), .text = "Check numbers", .done = false}};
      if (!vault::create_project_task(*opened, project->id, std::move(task))) std::abort();
    }
    return std::move(*opened);
  }();
  return vault;
}

void list_projects_read(benchmark::State& state) {
  auto& vault = seeded_vault();
  for (auto _ : state) {
    auto projects = vault::list_projects(vault);
    benchmark::DoNotOptimize(projects);
  }
}
BENCHMARK(list_projects_read)->Unit(benchmark::kMillisecond);

void list_projects_json(benchmark::State& state) {
  auto projects = vault::list_projects(seeded_vault()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = base::json::to_json(projects);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(list_projects_json)->Unit(benchmark::kMillisecond);

}  // namespace

// After the timings: the median of nine runs of both parts together against the goal.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::vector<double> runs;
  for (int k = 0; k < 9; ++k) {
    const auto start = std::chrono::steady_clock::now();
    auto projects = vault::list_projects(seeded_vault()).value();
    std::string json = base::json::to_json(projects);
    benchmark::DoNotOptimize(json);
    runs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(runs.begin(), runs.end());
  const double median = runs[runs.size() / 2];
  std::printf("list and JSON of 10,000 tasks: median %.1f ms (goal under 50 ms)\n", median);
  if (median >= 50.0) {
    std::printf("MISSED: the list route's work takes %.1f ms\n", median);
    return 1;
  }
  return 0;
}
