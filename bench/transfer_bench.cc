// Copy with BLAKE3 verification through the transfer manager, side by side with cp on the
// same data: one 1 GiB file against `cp`, and 10,000 files of 4 KiB against `cp -r`; also the
// 1 GiB file without verification (the kernel's copy with the copy hashed back), which has no
// target. Both sides run as whole processes (ours is this program again
// with --copy-once) and alternate (ours, cp, ours, cp, ...) over the runs; the sources stay in
// the page cache for both, each run writes a fresh destination after the file system has
// written back the run before it, and every copy is checked (file count and sizes). Prints min
// and median wall time of each side, the median CPU time (user + system) of each, the ratio of
// the wall medians against the targets (1.3 and 2.0) and the load average before and after;
// the generated data is deleted at the end. A verified copy is also set against what a user
// would run for the same guarantee, `cp` then `b3sum` of the copy (the third side of the
// alternation): the median CPU seconds of ours over theirs must stay under 1.3, a ratio that,
// unlike wall time, holds on a busy machine. --busy=N spins N threads beside the runs (in this
// process, so their CPU time is not counted on either side) to measure under a load of N.
// Exits 1 when a target is missed, 2 when a side fails.
//
//   transfer_bench [--data_dir=DIR (default: the temporary folder)] [--runs=5] [--keep-data]
//                  [--only=large|small|unverified] [--busy=N]
//   transfer_bench --copy-once=SOURCE --into=DIR [--unverified]   (one job, then exit)
// TRANSFER_BENCH_CONCURRENCY=N sets the jobs' concurrency (default: the job default, 4).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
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

// Runs a copy job of `source` into `dest_dir` to its end; whether it completed.
bool copy_job(asio::io_context& context, const fs::path& source, const fs::path& dest_dir,
              bool verify) {
  auto job = [](fs::path source, fs::path dest_dir, bool verify) -> asio::awaitable<bool> {
    transfer::TransferManager manager = transfer::TransferManager::create_in_memory();
    auto events = manager.subscribe();
    core::CreateTransferRequest request{
        .sources = {source.string()},
        .dest_dir = dest_dir.string(),
        .mode = core::TransferMode::copy,
        .verify_after_copy = verify,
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
  return asio::co_spawn(context, job(source, dest_dir, verify), asio::use_future).get();
}

void run_cp(const std::vector<std::string>& args) {
  auto output = base::run_process({.program = "cp", .args = args});
  if (!output || !output->success()) {
    std::fprintf(stderr, "transfer_bench: cp failed\n");
    std::exit(2);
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

double load_average() {
  double one_minute = -1;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &one_minute) != 1) one_minute = -1;
    std::fclose(file);
  }
  return one_minute;
}

double children_cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The regular files below `dest` and their total size.
std::pair<std::uint64_t, std::uint64_t> files_and_bytes(const fs::path& dest) {
  std::uint64_t files = 0, bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dest, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (it->is_regular_file(error)) {
      ++files;
      bytes += it->file_size(error);
    }
  }
  return {files, bytes};
}

struct Sample {
  double seconds = 0;
  double cpu_seconds = 0;
};

struct Command {
  std::string program;
  std::vector<std::string> args;
};

// One timed run of whole processes, one after the other, into a fresh `dest` (removed before
// and after, untimed); the copy must hold `files` files of `bytes` bytes in all.
Sample timed_commands(const fs::path& dest, const std::vector<Command>& commands,
                      std::uint64_t files, std::uint64_t bytes) {
  remove_quietly(dest);
  fs::create_directories(dest);
  settle(data_dir);
  const double cpu_before = children_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  for (const Command& command : commands) {
    auto output =
        base::run_process({.program = command.program, .args = command.args, .timeout = {}});
    if (!output || !output->success()) {
      std::fprintf(stderr, "transfer_bench: %s failed: %s\n", command.program.c_str(),
                   output ? output->stderr_text.c_str() : output.error().to_string().c_str());
      std::exit(2);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = children_cpu_seconds() - cpu_before;
  auto [found_files, found_bytes] = files_and_bytes(dest);
  if (found_files != files || found_bytes != bytes) {
    std::fprintf(stderr,
                 "transfer_bench: %s left %llu files of %llu bytes in %s, expected %llu of %llu\n",
                 commands.front().program.c_str(), static_cast<unsigned long long>(found_files),
                 static_cast<unsigned long long>(found_bytes), dest.c_str(),
                 static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes));
    std::exit(2);
  }
  remove_quietly(dest);
  return {seconds, cpu};
}

struct Side {
  std::vector<Sample> samples;
  static double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  double min() const {
    double least = std::numeric_limits<double>::max();
    for (const Sample& sample : samples) least = std::min(least, sample.seconds);
    return least;
  }
  double median() const {
    std::vector<double> values;
    for (const Sample& sample : samples) values.push_back(sample.seconds);
    return median_of(values);
  }
  double cpu_median() const {
    std::vector<double> values;
    for (const Sample& sample : samples) values.push_back(sample.cpu_seconds);
    return median_of(values);
  }
};

struct Comparison {
  const char* what;
  double target;  // 0: printed only
  Side ours, cp;
  double load_before = 0, load_after = 0;
  Side cp_then_b3sum;  // a verified copy's reference for CPU time; empty for the others
};

// The most CPU seconds ours may take for a verified copy over those of `cp` then `b3sum`.
constexpr double kVerifiedCpuTarget = 1.3;

// Prints both sides and the ratio of the medians; returns false when it is over its target.
bool print_ratio(const Comparison& c) {
  const double ratio = c.ours.median() / c.cp.median();
  const bool met = c.target == 0 || ratio <= c.target;
  std::printf(
      "%-34s ours min %7.1f median %7.1f ms (cpu %7.1f) | cp min %7.1f median %7.1f ms (cpu "
      "%7.1f) | ratio of medians %.2f",
      c.what, c.ours.min() * 1000, c.ours.median() * 1000, c.ours.cpu_median() * 1000,
      c.cp.min() * 1000, c.cp.median() * 1000, c.cp.cpu_median() * 1000, ratio);
  if (c.target > 0) {
    std::printf(" (target <= %.1f) %s", c.target, met ? "ok" : "OVER");
  } else {
    std::printf(" (no target)");
  }
  std::printf(" | load %.1f -> %.1f\n", c.load_before, c.load_after);
  if (c.cp_then_b3sum.samples.empty()) return met;
  const double cpu_ratio = c.ours.cpu_median() / c.cp_then_b3sum.cpu_median();
  const bool cpu_met = cpu_ratio <= kVerifiedCpuTarget;
  std::printf(
      "%-34s ours cpu %7.1f ms | cp then b3sum cpu %7.1f ms (wall %7.1f) | ratio of cpu "
      "medians %.2f (target <= %.1f) %s\n",
      "", c.ours.cpu_median() * 1000, c.cp_then_b3sum.cpu_median() * 1000,
      c.cp_then_b3sum.median() * 1000, cpu_ratio, kVerifiedCpuTarget, cpu_met ? "ok" : "OVER");
  return met && cpu_met;
}

// Threads that spin until the object ends: a CPU load beside the runs, outside both sides.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile std::uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) spins = spins + 1;
      });
    }
  }
  ~BusyThreads() {
    stop_.store(true);
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// This program again, copying `source` into `dest` in a process of its own.
std::vector<std::string> copy_once_args(const fs::path& source, const fs::path& dest, bool verify) {
  std::vector<std::string> args = {"--copy-once=" + source.string(), "--into=" + dest.string()};
  if (!verify) args.push_back("--unverified");
  return args;
}

int copy_once(int argc, char** argv) {
  fs::path source, into;
  bool verify = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--copy-once=")) {
      source = arg.substr(12);
    } else if (arg.starts_with("--into=")) {
      into = arg.substr(7);
    } else if (arg == "--unverified") {
      verify = false;
    }
  }
  if (source.empty() || into.empty()) {
    std::fprintf(stderr, "transfer_bench: --copy-once needs --into\n");
    return 2;
  }
  Threads threads;
  if (!copy_job(threads.context, source, into, verify)) {
    std::fprintf(stderr, "transfer_bench: the copy job of %s failed\n", source.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--copy-once=")) return copy_once(argc, argv);
  }
  data_dir = fs::temp_directory_path() / ("transfer-bench-" + base::random_hex(8));
  int runs = 5;
  bool keep = false;
  bool with_large = true, with_small = true, with_unverified = true;
  int busy = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--data_dir=")) {
      data_dir = fs::path(arg.substr(11)) / ("transfer-bench-" + base::random_hex(8));
    } else if (arg.starts_with("--runs=")) {
      runs = std::max(1, std::stoi(arg.substr(7)));
    } else if (arg.starts_with("--busy=")) {
      busy = std::max(0, std::stoi(arg.substr(7)));
    } else if (arg == "--keep-data") {
      keep = true;
    } else if (arg == "--only=large" || arg == "--only=small" || arg == "--only=unverified") {
      with_large = arg == "--only=large";
      with_small = arg == "--only=small";
      with_unverified = arg == "--only=unverified";
    } else {
      std::fprintf(stderr, "transfer_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  prepare_data();
  // Both sources in the page cache for both sides.
  run_cp({large_source().string(), "/dev/null"});
  const fs::path dest = data_dir / "out";
  Comparison large{"1 GiB file vs cp", 1.3, {}, {}};
  Comparison unverified{"1 GiB unverified vs cp", 0, {}, {}};
  Comparison small{"10,000 files of 4 KiB vs cp -r", 2.0, {}, {}};
  // `cp` then `b3sum` of every file of the copy.
  auto cp_then_b3sum = [](std::vector<std::string> cp_args, std::vector<std::string> copied) {
    return std::vector<Command>{{"cp", std::move(cp_args)}, {"b3sum", std::move(copied)}};
  };
  auto compare = [&](Comparison& c, const fs::path& source, bool verify,
                     std::vector<std::string> cp_args, std::vector<std::string> copied,
                     std::uint64_t files, std::uint64_t bytes) {
    if (c.ours.samples.empty()) c.load_before = load_average();
    c.ours.samples.push_back(
        timed_commands(dest, {{self, copy_once_args(source, dest, verify)}}, files, bytes));
    c.cp.samples.push_back(timed_commands(dest, {{"cp", cp_args}}, files, bytes));
    if (verify) {
      c.cp_then_b3sum.samples.push_back(
          timed_commands(dest, cp_then_b3sum(cp_args, std::move(copied)), files, bytes));
    }
    c.load_after = load_average();
  };
  std::vector<std::string> small_copied;
  for (int i = 0; i < kSmallFiles; ++i) {
    small_copied.push_back(
        (dest / "tree" / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".bin"))
            .string());
  }
  const BusyThreads load(busy);
  for (int run = 0; run < runs; ++run) {
    const std::vector<std::string> cp_large = {large_source().string(),
                                               (dest / "one_gib.bin").string()};
    if (with_large) {
      compare(large, large_source(), true, cp_large, {(dest / "one_gib.bin").string()}, 1,
              kLargeSize);
    }
    if (with_unverified) compare(unverified, large_source(), false, cp_large, {}, 1, kLargeSize);
    if (with_small) {
      compare(small, small_source(), true,
              {"-r", small_source().string(), (dest / "tree").string()}, small_copied, kSmallFiles,
              kSmallFiles * kSmallSize);
    }
  }
  if (!keep) remove_quietly(data_dir);
  std::printf(
      "copy with BLAKE3 verification against cp, whole processes, %d runs each, sides "
      "alternating, in %s, %d busy threads beside\n",
      runs, data_dir.parent_path().c_str(), busy);
  bool met = true;
  if (with_large) met = print_ratio(large) && met;
  if (with_unverified) met = print_ratio(unverified) && met;
  if (with_small) met = print_ratio(small) && met;
  return met ? 0 : 1;
}
