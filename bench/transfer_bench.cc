// Copy with BLAKE3 verification through the transfer manager, side by side with cp on the
// same data: one 1 GiB file against `cp`, and 10,000 files of 4 KiB against `cp -r`. The
// source stays in the page cache for both; each run writes a fresh destination. After the
// benchmarks the ratios are printed against the targets (1.3 and 2.0).
//
//   transfer_bench [--data_dir=DIR] [benchmark flags]
// TRANSFER_BENCH_CONCURRENCY=N sets the jobs' concurrency (default: the job default, 4).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "base/process.h"
#include "transfer/transfer_manager.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace varmello;

constexpr std::uint64_t kLargeSize = 1024ull * 1024 * 1024;
constexpr int kSmallFiles = 10'000;
constexpr std::size_t kSmallSize = 4096;

fs::path data_dir;
double best_seconds[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
enum Measure { kOursLarge, kCpLarge, kOursSmall, kCpSmall };

std::string pattern(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes.data() + i, &state, 8);
  }
  return bytes;
}

fs::path large_source() { return data_dir / "large" / "one_gib.bin"; }
fs::path small_source() { return data_dir / "small" / "tree"; }

void prepare_data() {
  if (!fs::exists(large_source())) {
    fs::create_directories(large_source().parent_path());
    std::ofstream out(large_source(), std::ios::binary);
    std::string piece = pattern(8 << 20, 1);
    for (std::uint64_t written = 0; written < kLargeSize; written += piece.size()) {
      std::memcpy(piece.data(), &written, sizeof written);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  if (!fs::exists(small_source())) {
    std::string bytes = pattern(kSmallSize, 2);
    for (int i = 0; i < kSmallFiles; ++i) {
      fs::path folder = small_source() / ("d" + std::to_string(i % 100));
      fs::create_directories(folder);
      std::memcpy(bytes.data(), &i, sizeof i);
      std::ofstream(folder / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
    }
  }
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Runs a copy job of `source` into `dest_dir` with verification to its end.
void copy_with_verification(asio::io_context& context, const fs::path& source,
                            const fs::path& dest_dir) {
  auto job = [](fs::path source, fs::path dest_dir) -> asio::awaitable<bool> {
    transfer::TransferManager manager = transfer::TransferManager::create_in_memory();
    auto events = manager.subscribe();
    core::CreateTransferRequest request{
        .sources = {source.string()},
        .dest_dir = dest_dir.string(),
        .mode = core::TransferMode::copy,
        .verify_after_copy = true,
        .conflict_policy = core::ConflictPolicy::overwrite,
    };
    if (const char* concurrency = std::getenv("TRANSFER_BENCH_CONCURRENCY")) {
      request.options.concurrency = std::strtoull(concurrency, nullptr, 10);
    }
    std::optional<std::string> none;
    auto started = co_await manager.start_job_with_context(request, none, none, none);
    if (!started) co_return false;
    for (;;) {
      auto received = co_await events.recv();
      if (received.is_closed()) co_return false;
      if (!received.has_value()) continue;
      auto* updated = std::get_if<core::JobUpdated>(&received.value());
      if (updated == nullptr || updated->job.id != started->id) continue;
      if (updated->job.status == core::TransferJobStatus::completed) co_return true;
      if (updated->job.status == core::TransferJobStatus::completed_with_errors) co_return false;
    }
  };
  if (!asio::co_spawn(context, job(source, dest_dir), asio::use_future).get()) {
    std::fprintf(stderr, "copy job failed\n");
    std::abort();
  }
}

void run_cp(const std::vector<std::string>& args) {
  auto output = base::run_process({.program = "cp", .args = args});
  if (!output || !output->success()) {
    std::fprintf(stderr, "cp failed\n");
    std::abort();
  }
}

// Times one round of `work` (the destination removed beforehand, untimed).
template <class Work>
void timed_rounds(benchmark::State& state, Measure measure, const fs::path& dest, Work work) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_quietly(dest);
    fs::create_directories(dest);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best_seconds[measure] = std::min(best_seconds[measure], seconds);
    state.SetIterationTime(seconds);
  }
  remove_quietly(dest);
}

struct Threads {
  asio::io_context context{4};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> threads;
  Threads() {
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { context.run(); });
  }
  ~Threads() {
    guard.reset();
    for (auto& thread : threads) thread.join();
  }
};

void BM_LargeFileVerifiedCopy(benchmark::State& state) {
  Threads threads;
  fs::path dest = data_dir / "out_large_ours";
  timed_rounds(state, kOursLarge, dest,
               [&] { copy_with_verification(threads.context, large_source(), dest); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}

void BM_LargeFileCp(benchmark::State& state) {
  fs::path dest = data_dir / "out_large_cp";
  timed_rounds(state, kCpLarge, dest, [&] {
    run_cp({large_source().string(), (dest / "one_gib.bin").string()});
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}

void BM_SmallFilesVerifiedCopy(benchmark::State& state) {
  Threads threads;
  fs::path dest = data_dir / "out_small_ours";
  timed_rounds(state, kOursSmall, dest,
               [&] { copy_with_verification(threads.context, small_source(), dest); });
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_SmallFilesCpRecursive(benchmark::State& state) {
  fs::path dest = data_dir / "out_small_cp";
  timed_rounds(state, kCpSmall, dest, [&] {
    run_cp({"-r", small_source().string(), (dest / "tree").string()});
  });
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

BENCHMARK(BM_LargeFileVerifiedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LargeFileCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmallFilesVerifiedCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmallFilesCpRecursive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the ratio; returns false when it is over its target.
bool print_ratio(const char* what, Measure ours, Measure cp, double target) {
  if (best_seconds[ours] == std::numeric_limits<double>::max() ||
      best_seconds[cp] == std::numeric_limits<double>::max()) {
    return true;  // not measured in this run (a filter left it out)
  }
  double ratio = best_seconds[ours] / best_seconds[cp];
  std::printf("%-40s ours %8.1f ms, cp %8.1f ms, ratio %.2f (target <= %.1f) %s\n", what,
              best_seconds[ours] * 1000, best_seconds[cp] * 1000, ratio, target,
              ratio <= target ? "ok" : "OVER");
  return ratio <= target;
}

}  // namespace

int main(int argc, char** argv) {
  data_dir = fs::temp_directory_path() / "transfer-bench";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data_dir=", 11) == 0) {
      data_dir = argv[i] + 11;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  prepare_data();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nbest of each, copy with BLAKE3 verification against cp:\n");
  bool large = print_ratio("1 GiB file vs cp", kOursLarge, kCpLarge, 1.3);
  bool small = print_ratio("10,000 files of 4 KiB vs cp -r", kOursSmall, kCpSmall, 2.0);
  return large && small ? 0 : 1;
}
