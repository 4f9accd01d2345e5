// The duplicate finder over a generated tree of 20,000 files (a few hundred duplicate groups,
// mixed sizes, many same-size files with different content), side by side with Debian's
// `jdupes -r` over the same tree. Both sides are whole processes (this program started again
// with --find-once=DIR, which finds the duplicates once and prints the number of groups),
// alternated (ours, jdupes, ours, ...) over --runs=N (5) rounds, both reading from the page
// cache. Prints min and median of each side and jdupes' median over ours (target >= 1); exits 1
// when the target is missed, a side fails, or ours finds fewer groups than the tree holds.
//
// The tree is written to a temporary folder (every write checked; removed at the end) and read
// once before timing.
//
//   duplicates_bench [--runs=5]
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
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "duplicates_bench: could not write %s\n", path.c_str());
      std::error_code ignored;
      fs::remove_all(tree.root, ignored);
      std::exit(2);
    }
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

// Into the page cache, for both tools alike.
void read_tree(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    char buffer[65'536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    }
  }
}

// --find-once: the groups found, printed; exit 1 when the search fails.
int find_once(const std::string& root) {
  auto result =
      varmello::ops::find_duplicates(root, std::nullopt, varmello::ops::HiddenFiles::skip);
  if (!result) {
    std::fprintf(stderr, "duplicates_bench: %s\n", result.error().to_string().c_str());
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(result->total_groups));
  return 0;
}

using Clock = std::chrono::steady_clock;

struct Summary {
  double min = 0, median = 0;
};

Summary summarise(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const std::size_t n = seconds.size();
  return {seconds.front(), n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg(argv[i]);
    if (arg.starts_with("--find-once=")) return find_once(arg.substr(12));
    if (arg.starts_with("--runs=")) {
      runs = std::max(1, std::stoi(arg.substr(7)));
    } else {
      std::fprintf(stderr, "duplicates_bench: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (!varmello::base::find_program("jdupes")) {
    std::fprintf(stderr, "duplicates_bench: jdupes not found; run scripts/install-deps\n");
    return 2;
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  const GeneratedTree generated = generate_tree();
  read_tree(generated.root);

  std::vector<double> ours, theirs;
  bool failed = false;
  std::uint64_t groups = 0;
  for (int run = 0; run < runs && !failed; ++run) {
    auto start = Clock::now();
    auto found = varmello::base::run_process({.program = self.string(),
                                              .args = {"--find-once=" + generated.root.string()},
                                              .timeout = std::chrono::minutes(5)});
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!found || !found->success()) {
      std::fprintf(stderr, "duplicates_bench: our search failed: %s\n",
                   found ? found->stderr_text.c_str() : found.error().to_string().c_str());
      failed = true;
      break;
    }
    groups = std::stoull(found->stdout_text);
    if (groups < static_cast<std::uint64_t>(generated.expected_groups)) {
      std::fprintf(stderr, "duplicates_bench: %llu groups found, fewer than the tree's %d\n",
                   static_cast<unsigned long long>(groups), generated.expected_groups);
      failed = true;
      break;
    }
    start = Clock::now();
    auto run_jdupes = varmello::base::run_process({.program = "jdupes",
                                                   .args = {"-r", "-q", generated.root.string()},
                                                   .timeout = std::chrono::minutes(5)});
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!run_jdupes || !run_jdupes->success()) {
      std::fprintf(
          stderr, "duplicates_bench: jdupes failed: %s\n",
          run_jdupes ? run_jdupes->stderr_text.c_str() : run_jdupes.error().to_string().c_str());
      failed = true;
    }
  }
  std::error_code ignored;
  fs::remove_all(generated.root, ignored);
  if (failed) return 1;

  const Summary our_times = summarise(ours);
  const Summary their_times = summarise(theirs);
  const double ratio = their_times.median / our_times.median;
  std::printf("%d files (%.0f MiB), %llu duplicate groups, %d alternated rounds, whole processes\n",
              kFiles, static_cast<double>(generated.bytes) / 1'048'576.0,
              static_cast<unsigned long long>(groups), runs);
  std::printf("find_duplicates: min %8.1f ms  median %8.1f ms\n", our_times.min * 1000,
              our_times.median * 1000);
  std::printf("jdupes -r:       min %8.1f ms  median %8.1f ms\n", their_times.min * 1000,
              their_times.median * 1000);
  std::printf("jdupes median / ours = %.2f (target >= 1) %s\n", ratio,
              ratio >= 1 ? "ok" : "MISSED");
  return ratio >= 1 ? 0 : 1;
}
