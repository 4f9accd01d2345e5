// Copy with BLAKE3 verification through the transfer manager, side by side with cp on the
// same data: one 1 GiB file against `cp`, and 10,000 files of 4 KiB against `cp -r`. The
// sides alternate (ours, cp, ours, cp, ...) over the runs; the sources stay in the page cache
// for both, each run writes a fresh destination after the file system has written back the
// run before it. Prints min and median of each side and the ratio of the medians against the
// targets (1.3 and 2.0); the generated data is deleted at the end.
//
//   transfer_bench [--data_dir=DIR (default: the temporary folder)] [--runs=5] [--keep-data]
//                  [--only=large|small]
// TRANSFER_BENCH_CONCURRENCY=N sets the jobs' concurrency (default: the job default, 4).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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
    out.close();
    if (!out || fs::file_size(large_source()) != kLargeSize) {
      std::fprintf(stderr, "transfer_bench: could not write %s\n", large_source().c_str());
      std::exit(2);
    }
  }
  if (!fs::exists(small_source())) {
    std::string bytes = pattern(kSmallSize, 2);
    for (int i = 0; i < kSmallFiles; ++i) {
      fs::path folder = small_source() / ("d" + std::to_string(i % 100));
      fs::create_directories(folder);
      std::memcpy(bytes.data(), &i, sizeof i);
      std::ofstream out(folder / ("f" + std::to_string(i) + ".bin"), std::ios::binary);
      out << bytes;
      out.close();
      if (!out) {
        std::fprintf(stderr, "transfer_bench: could not write %s\n", folder.c_str());
        std::exit(2);
      }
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

// Writes back every dirty page of the file system holding `path`, so that no side pays for
// the write-back of the run before it.
void settle(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    (void)::syncfs(fd);
    ::close(fd);
  }
}

// One timed run of `work` into a fresh `dest` (removed before and after, untimed).
template <class Work>
double timed_run(const fs::path& dest, Work work) {
  remove_quietly(dest);
  fs::create_directories(dest);
  settle(data_dir);
  const auto start = std::chrono::steady_clock::now();
  work();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  remove_quietly(dest);
  return seconds;
}

struct Side {
  std::vector<double> seconds;
  double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// Prints both sides and the ratio of the medians; returns false when it is over its target.
bool print_ratio(const char* what, const Side& ours, const Side& cp, double target) {
  const double ratio = ours.median() / cp.median();
  std::printf(
      "%-32s ours min %8.1f median %8.1f ms | cp min %8.1f median %8.1f ms | ratio of "
      "medians %.2f (target <= %.1f) %s\n",
      what, ours.min() * 1000, ours.median() * 1000, cp.min() * 1000, cp.median() * 1000, ratio,
      target, ratio <= target ? "ok" : "OVER");
  return ratio <= target;
}

}  // namespace

int main(int argc, char** argv) {
  data_dir = fs::temp_directory_path() / ("transfer-bench-" + base::random_hex(8));
  int runs = 5;
  bool keep = false;
  bool with_large = true, with_small = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--data_dir=")) {
      data_dir = fs::path(arg.substr(11)) / ("transfer-bench-" + base::random_hex(8));
    } else if (arg.starts_with("--runs=")) {
      runs = std::max(1, std::stoi(arg.substr(7)));
    } else if (arg == "--keep-data") {
      keep = true;
    } else if (arg == "--only=large" || arg == "--only=small") {
      with_large = arg == "--only=large";
      with_small = !with_large;
    } else {
      std::fprintf(stderr, "transfer_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  prepare_data();
  // Both sources in the page cache for both sides.
  run_cp({large_source().string(), "/dev/null"});
  Threads threads;
  Side ours_large, cp_large, ours_small, cp_small;
  const fs::path dest = data_dir / "out";
  for (int run = 0; run < runs; ++run) {
    if (with_large) {
      ours_large.seconds.push_back(
          timed_run(dest, [&] { copy_with_verification(threads.context, large_source(), dest); }));
      cp_large.seconds.push_back(timed_run(dest, [&] {
        run_cp({large_source().string(), (dest / "one_gib.bin").string()});
      }));
    }
    if (!with_small) continue;
    ours_small.seconds.push_back(
        timed_run(dest, [&] { copy_with_verification(threads.context, small_source(), dest); }));
    cp_small.seconds.push_back(timed_run(dest, [&] {
      run_cp({"-r", small_source().string(), (dest / "tree").string()});
    }));
  }
  if (!keep) remove_quietly(data_dir);
  std::printf("copy with BLAKE3 verification against cp, %d runs each, sides alternating, in %s\n",
              runs, data_dir.parent_path().c_str());
  const bool large = !with_large || print_ratio("1 GiB file vs cp", ours_large, cp_large, 1.3);
  const bool small =
      !with_small || print_ratio("10,000 files of 4 KiB vs cp -r", ours_small, cp_small, 2.0);
  return large && small ? 0 : 1;
}
