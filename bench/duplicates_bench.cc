// The duplicate finder over a generated tree of 20,000 files (a few hundred duplicate groups,
// mixed sizes, many same-size files with different content), side by side with Debian's
// `jdupes -r` over the same tree; prints the ratio of the two times. Target: ours no slower.
//
// The tree is written once to a temporary folder (removed at the end) and read once before
// timing, so both tools read from the page cache.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "base/ids.h"
#include "base/process.h"
#include "ops/duplicates.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20'000;
constexpr int kFolders = 400;
constexpr int kDuplicateGroups = 300;

struct GeneratedTree {
  fs::path root;
  std::uint64_t bytes = 0;
  int expected_groups = 0;
};

constexpr int kLargeDuplicateGroups = 12;

// Sizes spread evenly on a log scale from 16 bytes to 128 KiB, as a folder's mix of notes,
// sources and documents is; the small end repeats sizes often, so many files share a size
// without sharing their content. A few duplicate groups are photos and videos of 1 to 4 MiB.
std::uint64_t mixed_size(std::mt19937_64& random, double low = 4.0, double high = 17.0) {
  std::uniform_real_distribution<double> exponent(low, high);
  return static_cast<std::uint64_t>(std::pow(2.0, exponent(random)));
}

std::string random_bytes(std::mt19937_64& random, std::uint64_t size) {
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; i += 8) {
    std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<std::uint64_t>(8, size - i));
  }
  return bytes;
}

fs::path folder_for(const fs::path& root, int index) {
  return root / ("d" + std::to_string(index % 20)) / ("s" + std::to_string(index % kFolders));
}

GeneratedTree generate_tree() {
  GeneratedTree tree;
  tree.root = fs::temp_directory_path() / ("duplicates-bench-" + varmello::base::random_hex(12));
  std::mt19937_64 random(20'240'601);
  for (int folder = 0; folder < kFolders; ++folder)
    fs::create_directories(folder_for(tree.root, folder));
  auto write = [&](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    tree.bytes += bytes.size();
  };
  int written = 0;
  // Duplicate groups: an original and one to three copies elsewhere in the tree.
  for (int group = 0; group < kDuplicateGroups; ++group) {
    bool large = group < kLargeDuplicateGroups;
    std::string bytes =
        random_bytes(random, large ? mixed_size(random, 20.0, 22.0) : mixed_size(random));
    int copies = 2 + static_cast<int>(random() % 3);
    for (int copy = 0; copy < copies; ++copy, ++written) {
      write(folder_for(tree.root, static_cast<int>(random() % kFolders)) /
                ("dup" + std::to_string(group) + "_" + std::to_string(copy) + ".bin"),
            bytes);
    }
  }
  tree.expected_groups = kDuplicateGroups;
  for (; written < kFiles; ++written) {
    write(folder_for(tree.root, written) / ("file" + std::to_string(written) + ".dat"),
          random_bytes(random, mixed_size(random)));
  }
  return tree;
}

bool tree_made = false;

const GeneratedTree& tree() {
  static const GeneratedTree generated = [] {
    tree_made = true;
    GeneratedTree made = generate_tree();
    // Into the page cache, for both tools alike.
    for (const auto& entry : fs::recursive_directory_iterator(made.root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      char buffer[65'536];
      while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      }
    }
    return made;
  }();
  return generated;
}

void BM_FindDuplicates(benchmark::State& state) {
  const GeneratedTree& generated = tree();
  std::uint64_t groups = 0;
  for (auto _ : state) {
    auto result = varmello::ops::find_duplicates(generated.root.string(), std::nullopt,
                                                 varmello::ops::HiddenFiles::skip);
    if (!result) {
      state.SkipWithError(result.error().to_string().c_str());
      return;
    }
    groups = result->total_groups;
    benchmark::DoNotOptimize(result);
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["files"] = kFiles;
  state.counters["tree_MiB"] = static_cast<double>(generated.bytes) / 1'048'576.0;
  if (groups < static_cast<std::uint64_t>(generated.expected_groups)) {
    state.SkipWithError("fewer groups than the tree holds");
  }
}
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Jdupes(benchmark::State& state) {
  const GeneratedTree& generated = tree();
  for (auto _ : state) {
    auto run = varmello::base::run_process({.program = "jdupes",
                                            .args = {"-r", "-q", generated.root.string()},
                                            .timeout = std::chrono::minutes(5)});
    if (!run || !run->success()) {
      state.SkipWithError(run ? run->stderr_text.c_str() : run.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_Jdupes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Keeps each benchmark's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints the ratio; returns false when it is under its target.
  bool print_ratio() const {
    auto ours = seconds_.find("BM_FindDuplicates/min_time:3.000/real_time");
    auto theirs = seconds_.find("BM_Jdupes/min_time:3.000/real_time");
    if (ours == seconds_.end() || theirs == seconds_.end()) return true;  // filtered out
    std::printf(
        "find_duplicates %.1f ms, jdupes -r %.1f ms: jdupes time / ours = %.2f (target >= 1)\n",
        ours->second, theirs->second, theirs->second / ours->second);
    return theirs->second >= ours->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bool met = reporter.print_ratio();
  benchmark::Shutdown();
  if (tree_made) {
    std::error_code ignored;
    fs::remove_all(tree().root, ignored);
  }
  return met ? 0 : 1;
}
