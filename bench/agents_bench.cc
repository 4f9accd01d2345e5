// Agent work: the overhead of one dispatch (AI guard, session writes, both chat messages,
// publishing) against a loopback model server that answers at once, p50 and p99 over 1,000
// dispatches (goal: p50 under 15 ms, p99 under 60 ms); and the machine scan's file-system part
// (model stores, agent homes, workspace agent files) over a home folder of 10,000 files (goal
// under 500 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/agent_homes.h"
#include "agents/local_models.h"
#include "agents/session_dispatch.h"
#include "base/ids.h"
#include "testing/agent_model_server.h"
#include "vault/agents/agents.h"
#include "vault/projects/projects.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;
namespace fs = std::filesystem;

constexpr int kDispatches = 1000;
constexpr int kHomeFiles = 10'000;

// Sorts its own copy, so the caller's order is kept. The index is cut down to a whole number, with
// no interpolation: for 1,000 values a share of 0.99 gives 989.01, so the element at 989; for 7
// values 0.5 gives 3, the true median. `values` must hold at least one element.
double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
  return values[index];
}

// Setup happens once, outside the timed part; the dispatches then share one vault, agent and
// project, so what they store piles up in the same vault over the run.
std::vector<double> dispatch_latencies() {
  const fs::path dir = fs::temp_directory_path() / ("agents-bench-" + base::new_uuid_v4());
  auto vault = vault::VaultManager::open(dir / "vault");
  if (!vault) std::abort();
  agents::testing::FakeModelServer server;
  auto agent = vault::upsert_agent(*vault, {.name = "Bench", .provider = "ollama",
                                            .endpoint_url = server.url()});
  auto project = vault::create_project(*vault, {.name = "Bench"});
  if (!agent || !project) std::abort();
  // The two callbacks do next to nothing, so the latencies hold the dispatch's own work and not
  // the cost of delivering messages to anyone.
  agents::AgentWorkContext context{
      .vault = vault->clone(),
      .egress_guard = agents::testing::guard_in_mode("standard"),
      .stamp_message = [](vault::CreateTalkMessageReq&) {},
      .publish_messages = [](std::vector<vault::TalkMessageDto> messages) {
        benchmark::DoNotOptimize(messages);
      }};
  std::vector<double> latencies;
  for (int i = 0; i < kDispatches; ++i) {
    // The clock also covers building the request and checking the result, both small beside the
    // dispatch.
    const auto start = std::chrono::steady_clock::now();
    auto task = agents::dispatch_agent_session_core(
        context, {.agent_id = agent->id, .project_id = project->id,
                  .prompt = "Plan step " + std::to_string(i)});
    auto result = agents::testing::run(std::move(task));
    // A dispatch that failed early would look like a fast one and pull the percentiles down, so
    // the whole run stops instead.
    if (!result || result->session.status != "completed") std::abort();
    latencies.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return latencies;
}

// One running count, `made`, carries through the three loops: project files up to 5,000, cache
// blobs up to 7,500, model files up to 10,000.
fs::path make_home() {
  const fs::path home = fs::temp_directory_path() / ("agents-bench-home-" + base::new_uuid_v4());
  auto touch = [](const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  int made = 0;
  // The limit is tested only between projects; each adds 1 + 99 files, so 50 projects land exactly
  // on 5,000.
  for (int project = 0; made < kHomeFiles / 2; ++project) {
    const fs::path root = home / "Projects" / ("p" + std::to_string(project));
    touch(root / "AGENTS.md", "# agents");
    ++made;
    for (int file = 0; file < 99; ++file, ++made) {
      touch(root / ("src/module" + std::to_string(file % 7)) / ("f" + std::to_string(file) + ".cc"),
            "x");
    }
  }
  for (int repo = 0; made < kHomeFiles * 3 / 4; ++repo) {
    const fs::path blobs = home / ".cache/huggingface/hub" /
                           ("models--org--repo" + std::to_string(repo) + "-mlx") / "blobs";
    for (int blob = 0; blob < 50; ++blob, ++made) touch(blobs / std::to_string(blob), "blob");
  }
  for (int model = 0; made < kHomeFiles; ++model) {
    // Twenty files share a folder and only odd numbers get the model ending: 41 becomes
    // "m2/w41.gguf", 42 becomes "m2/w42.txt".
    touch(home / ".lmstudio/models/vendor" / ("m" + std::to_string(model / 20)) /
              ("w" + std::to_string(model) + (model % 2 ? ".gguf" : ".txt")),
          "w");
    ++made;
  }
  // Not counted in `made`, so the home holds one file more than kHomeFiles.
  touch(home / ".claude/settings.json", R"({"mcpServers":{"a":{},"b":{}}})");
  return home;
}

// Times the three scans together, one after the other. The results are freed after the clock is
// read, so their destruction is not counted.
double scan_ms(const fs::path& home) {
  const auto start = std::chrono::steady_clock::now();
  auto models = agents::scan_local_models_on_disk(home, {}, {}, {});
  auto homes = agents::scan_agent_homes(home);
  auto files = agents::scan_workspace_agent_files({home / "Projects", home / ".claude"});
  benchmark::DoNotOptimize(models);
  benchmark::DoNotOptimize(homes);
  benchmark::DoNotOptimize(files);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void machine_scan_bench(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the tree is built on the first call only, before the timed loop.
  static const fs::path home = make_home();
  for (auto _ : state) benchmark::DoNotOptimize(scan_ms(home));
}
BENCHMARK(machine_scan_bench)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto latencies = dispatch_latencies();
  const double p50 = percentile(latencies, 0.50);
  const double p99 = percentile(latencies, 0.99);
  const fs::path home = make_home();
  std::vector<double> scans;
  // An odd number of runs has a middle value, the fourth of the sorted times, so a single slow
  // scan does not decide the outcome.
  for (int k = 0; k < 7; ++k) scans.push_back(scan_ms(home));
  const double scan = percentile(scans, 0.5);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  std::printf(
      "dispatch over %d: p50 %.2f ms, p99 %.2f ms (goal p50 < 15, p99 < 60); machine scan of "
      "%d files: median %.1f ms (goal < 500)\n",
      kDispatches, p50, p99, kHomeFiles, scan);
  // Reaching a limit exactly counts as a miss, since the goals say "under"; the exit status lets a
  // calling script notice.
  if (p50 >= 15.0 || p99 >= 60.0 || scan >= 500.0) {
    std::printf("MISSED: agent work over its goal\n");
    return 1;
  }
  return 0;
}
