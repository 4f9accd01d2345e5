// CPU time of one full machine sample (and of the sample with the snapshot's other parts:
// hardware profile, alert evaluation), beside `top -b -n 1` and `ps aux`, on this machine with
// 1,000 extra sleeping processes the bench starts; and the sample at 1 Hz beside a running
// `top -b -d 1`. Goals: under the cheaper of the two tools, at the 2.5 s polling interval under
// 0.5% of one core, and at 1 Hz at most top's refresh. Exits non-zero when missed.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/clock.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "monitor/alert_evaluation.h"
#include "monitor/hardware_profile.h"
#include "monitor/machine_sample.h"

namespace {

using namespace varmello;

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
// This process and its waited-for children (the tools the sampler runs, and top/ps).
double total_cpu() { return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN); }

std::vector<pid_t> start_sleepers(int count) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    if (child > 0) children.push_back(child);
  }
  return children;
}

base::testing::TempDir& config() {
  static base::testing::TempDir dir;
  return dir;
}

void sample_once() {
  auto sample =
      monitor::collect_monitor_sample({.config_dir = config().path(), .fallback_cores = 1});
  benchmark::DoNotOptimize(sample);
}

void snapshot_once() {
  auto profile = monitor::collect_host_hardware_profile();
  auto sample = monitor::collect_monitor_sample(
      {.config_dir = config().path(), .fallback_cores = profile.cpu_cores});
  auto alerts =
      monitor::evaluate_monitor_alerts({}, sample.disks, {}, sample.cpu_usage_pct,
                                       sample.ram_used_pct, std::nullopt, sample.collected_at_ms);
  benchmark::DoNotOptimize(alerts);
}

void run_tool(const char* program, std::vector<std::string> args) {
  auto output = base::run_process({.program = program, .args = std::move(args)});
  benchmark::DoNotOptimize(output);
}

template <class F>
void measure_cpu(benchmark::State& state, F body) {
  for (auto _ : state) {
    double before = total_cpu();
    body();
    state.SetIterationTime(total_cpu() - before);
  }
}

double g_sample = 0, g_snapshot = 0, g_top = 0, g_ps = 0;

double mean_cpu(void (*body)(), int rounds) {
  double before = total_cpu();
  for (int i = 0; i < rounds; ++i) body();
  return (total_cpu() - before) / rounds;
}

// The sampler as the view polls it: the clock moves 2.5 s between samples, so each cache
// refills at its own rate (processes every 4 s, probes at theirs) as in real use.
double paced_cpu(void (*body)(), int rounds,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(2'500)) {
  base::ManualClock clock(base::unix_ms());
  base::ScopedClockOverride override_clock(clock);
  double before = total_cpu();
  for (int i = 0; i < rounds; ++i) {
    clock.advance(interval);
    body();
  }
  return (total_cpu() - before) / rounds;
}

// The CPU time of one refresh of a running `top -b -d 1`: a run of 11 refreshes less a run of
// one, over 10, so that top's start (and its first reading) is left out.
double top_per_second() {
  double before = total_cpu();
  run_tool("top", {"-b", "-d", "1", "-n", "1"});
  double one = total_cpu() - before;
  before = total_cpu();
  run_tool("top", {"-b", "-d", "1", "-n", "11"});
  double eleven = total_cpu() - before;
  return (eleven - one) / 10;
}

}  // namespace

static void BM_MachineSample(benchmark::State& state) { measure_cpu(state, sample_once); }
BENCHMARK(BM_MachineSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
static void BM_Snapshot(benchmark::State& state) { measure_cpu(state, snapshot_once); }
BENCHMARK(BM_Snapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
static void BM_TopOnce(benchmark::State& state) {
  measure_cpu(state, [] { run_tool("top", {"-b", "-n", "1"}); });
}
BENCHMARK(BM_TopOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
static void BM_PsAux(benchmark::State& state) {
  measure_cpu(state, [] { run_tool("ps", {"aux"}); });
}
BENCHMARK(BM_PsAux)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  auto sleepers = start_sleepers(1000);
  std::printf("started %zu sleeping processes\n", sleepers.size());
  sample_once();  // the first sample creates the shared object and waits once
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_sample = paced_cpu(sample_once, 24);
  g_snapshot = paced_cpu(snapshot_once, 24);
  // At 1 Hz (the monitor view's live rate) beside a running top refreshing every second: the
  // two alternated, three rounds each, medians.
  std::vector<double> ours_1hz, top_1hz;
  for (int round = 0; round < 3; ++round) {
    ours_1hz.push_back(paced_cpu(sample_once, 10, std::chrono::milliseconds(1'000)));
    top_1hz.push_back(top_per_second());
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double sample_1hz = median(ours_1hz), top_1s = median(top_1hz);
  g_top = mean_cpu([] { run_tool("top", {"-b", "-n", "1"}); }, 10);
  g_ps = mean_cpu([] { run_tool("ps", {"aux"}); }, 10);
  for (pid_t child : sleepers) ::kill(child, SIGKILL);
  for (pid_t child : sleepers) ::waitpid(child, nullptr, 0);
  double cheaper = std::min(g_top, g_ps);
  double share = g_sample / 2.5 * 100.0;
  std::printf(
      "paced at 2.5 s; CPU per call: sample %.2f ms, snapshot %.2f ms, top -b -n 1 %.2f ms, ps aux "
      "%.2f ms\n",
      g_sample * 1e3, g_snapshot * 1e3, g_top * 1e3, g_ps * 1e3);
  std::printf("sampler every 2.5 s: %.3f%% of one core (goal < 0.5%%)\n", share);
  std::printf(
      "at 1 Hz (medians of 3 alternated rounds): sample %.2f ms (%.2f%% of one core), top -b -d 1 "
      "%.2f ms a refresh (%.2f%%): %.2fx top (goal <= 1)\n",
      sample_1hz * 1e3, sample_1hz * 100, top_1s * 1e3, top_1s * 100,
      top_1s > 0 ? sample_1hz / top_1s : 0.0);
  bool met = g_sample < cheaper && g_snapshot < cheaper && share < 0.5 && sample_1hz <= top_1s;
  std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
  return met ? 0 : 1;
}
