// The sending side's first folder-sync scan of the engine bench's tree (10,000 files of 4 KiB in
// 100 folders and one 1 GiB file), from the page cache, beside what bounds it: the SHA-256 of
// the 1 GiB file alone (`hash_file`, and `openssl dgst -sha256` as a whole process) and the
// rescan of the unchanged tree (the walk with no file read). Alternated over --runs=N (5)
// rounds after one untimed round, with the save of the scanned state the engine does next;
// prints min and median of each and the first scan's margin
// over the big file's hash. Target: the median first scan within 100 ms of the median hash of
// the big file alone (the other files are hashed beside it). Exits 1 when the target is missed,
// 2 when a scan or hash fails or the scan misses a file.
//
//   sync_first_scan_bench [--runs=5] [--files=10000] [--big_mib=1024] [--data_dir=DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/sync_bench_tree.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/state.h"

namespace {

using varmello::bench::flag;
using varmello::bench::write_sync_bench_tree;

namespace fs = std::filesystem;
using varmello::sync::SyncState;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Series {
  const char* name;
  std::vector<double> seconds;
  double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = std::max(1, std::atoi(flag(argc, argv, "runs", "5").c_str()));
  const std::size_t files = std::stoul(flag(argc, argv, "files", "10000"));
  const std::size_t big_mib = std::stoul(flag(argc, argv, "big_mib", "1024"));
  const fs::path data_dir = flag(argc, argv, "data_dir", fs::temp_directory_path().native());

  std::string pattern = (data_dir / "sync-first-scan-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("sync_first_scan_bench: mkdtemp");
    return 2;
  }
  const fs::path work = pattern;
  const fs::path tree = work / "folder";
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};
  if (!write_sync_bench_tree(tree, files, big_mib)) {
    std::fprintf(stderr, "sync_first_scan_bench: could not write the tree under %s\n",
                 tree.c_str());
    return 2;
  }
  const fs::path big = tree / "big.bin";
  const std::string openssl =
      "openssl dgst -sha256 '" + big.native() + "' > '" + (work / "openssl.out").native() + "'";

  Series first{"first scan", {}};
  Series save{"state save after it", {}};
  Series rescan{"rescan (walk only)", {}};
  Series hash{"hash_file of the 1 GiB file", {}};
  Series process{"openssl dgst -sha256 (process)", {}};
  std::string big_hash;
  for (int round = 0; round <= runs; ++round) {
    const bool timed = round > 0;  // the first round brings everything into the page cache

    auto start = std::chrono::steady_clock::now();
    auto hashed = varmello::sync::hash_file(big);
    double hash_s = seconds_since(start);
    if (!hashed) {
      std::fprintf(stderr, "sync_first_scan_bench: %s\n", hashed.error().to_string().c_str());
      return 2;
    }
    big_hash = *hashed;

    start = std::chrono::steady_clock::now();
    int status = std::system(openssl.c_str());
    double process_s = seconds_since(start);
    if (status != 0) {
      std::fprintf(stderr, "sync_first_scan_bench: openssl dgst failed\n");
      return 2;
    }

    SyncState state;
    start = std::chrono::steady_clock::now();
    auto scanned = varmello::sync::reconcile_local_dir(tree, state);
    double first_s = seconds_since(start);
    if (!scanned) {
      std::fprintf(stderr, "sync_first_scan_bench: %s\n", scanned.error().to_string().c_str());
      return 2;
    }
    auto recorded = state.entries.find("big.bin");
    const auto* present = recorded == state.entries.end()
                              ? nullptr
                              : std::get_if<varmello::sync::EntryPresent>(&recorded->second);
    if (state.entries.size() != files + 1 || present == nullptr || present->sha256 != big_hash) {
      std::fprintf(stderr, "sync_first_scan_bench: the scan recorded %zu files of %zu\n",
                   state.entries.size(), files + 1);
      return 2;
    }

    // What the engine does next with a changed state (beside the folder, not in it).
    start = std::chrono::steady_clock::now();
    auto saved = state.save(work / "state.json");
    double save_s = seconds_since(start);
    if (!saved) {
      std::fprintf(stderr, "sync_first_scan_bench: %s\n", saved.error().to_string().c_str());
      return 2;
    }

    start = std::chrono::steady_clock::now();
    auto again = varmello::sync::reconcile_local_dir(tree, state);
    double rescan_s = seconds_since(start);
    if (!again || *again) {
      std::fprintf(stderr, "sync_first_scan_bench: the rescan of the unchanged tree failed\n");
      return 2;
    }

    if (!timed) continue;
    std::printf(
        "run %d: first scan %.3f s, state save %.3f s, rescan %.3f s, hash_file %.3f s, "
        "openssl %.3f s\n",
        round, first_s, save_s, rescan_s, hash_s, process_s);
    first.seconds.push_back(first_s);
    save.seconds.push_back(save_s);
    rescan.seconds.push_back(rescan_s);
    hash.seconds.push_back(hash_s);
    process.seconds.push_back(process_s);
  }

  std::printf("%zu files of 4 KiB and one %zu MiB file, min / median over %d runs:\n", files,
              big_mib, runs);
  for (const Series* series : {&first, &save, &rescan, &hash, &process}) {
    std::printf("  %-32s %7.3f / %7.3f s\n", series->name, series->min(), series->median());
  }
  const double margin = first.median() - hash.median();
  const bool met = margin <= 0.1;
  std::printf("first scan over the big file's hash: %+.3f s   target <= +0.100 s  %s\n", margin,
              met ? "met" : "MISSED");
  std::printf("hash_file over openssl dgst: %.2fx\n", hash.median() / process.median());
  return met ? 0 : 1;
}
