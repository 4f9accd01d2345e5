// The folder-sync scan of a generated tree: the first scan (every file hashed) and the rescan
// of the unchanged tree (metadata only). bench/run-sync-scan-vs-find times it as whole
// processes beside `find | xargs sha256sum` and `find` on the same tree.
//
//   sync_scan_bench --make-tree=DIR [--files=100000]   generate the tree and exit
//   sync_scan_bench --scan=DIR --state=FILE [--fresh]  one scan (from an empty state with
//                                                       --fresh), saving the state; prints
//                                                       the files recorded and the seconds
//   sync_scan_bench --tree=DIR                         the same two scans as benchmarks

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ids.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/state.h"

namespace {

namespace fs = std::filesystem;
using varmello::sync::SyncState;

// N files in 100-file folders two levels deep, 512 B to 32 KiB (log-uniform), every one
// different. Each write is checked; a tree that could not be made fully is an error.
int make_tree(const fs::path& root, std::size_t files) {
  constexpr std::size_t kMaxSize = 32 * 1024;
  std::vector<char> stream(kMaxSize + 4096);
  std::uint64_t state = 0x9e3779b97f4a7c15;
  for (std::size_t i = 0; i + 8 <= stream.size(); i += 8) {
    state = state * 6364136223846793005 + 1442695040888963407;
    std::memcpy(&stream[i], &state, 8);
  }
  for (std::size_t i = 0; i < files; ++i) {
    state = state * 6364136223846793005 + 1442695040888963407;
    double u = static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    auto size = static_cast<std::size_t>(512.0 * std::pow(64.0, u));
    char folder[32];
    std::snprintf(folder, sizeof folder, "d%03zu/e%02zu", i / 1000, (i / 100) % 10);
    fs::path dir = root / folder;
    fs::create_directories(dir);
    std::ofstream out(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&i), sizeof i);  // makes each file unique
    out.write(stream.data() + (state % 4096), static_cast<std::streamsize>(size));
    if (!out) {
      std::fprintf(stderr, "sync_scan_bench: could not write the tree under %s\n", root.c_str());
      return 2;
    }
  }
  std::ofstream(root / ".bench-tree-complete") << files;
  return 0;
}

int scan_once(const fs::path& tree, const fs::path& state_file, bool fresh) {
  SyncState state;
  if (!fresh) {
    auto loaded = SyncState::load(state_file);
    if (!loaded) {
      std::fprintf(stderr, "sync_scan_bench: %s\n", loaded.error().to_string().c_str());
      return 2;
    }
    state = std::move(*loaded);
  }
  auto start = std::chrono::steady_clock::now();
  auto scanned = varmello::sync::reconcile_local_dir(tree, state);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!scanned) {
    std::fprintf(stderr, "sync_scan_bench: %s\n", scanned.error().to_string().c_str());
    return 2;
  }
  if (auto saved = state.save(state_file); !saved) {
    std::fprintf(stderr, "sync_scan_bench: %s\n", saved.error().to_string().c_str());
    return 2;
  }
  std::printf("%zu %.6f\n", state.entries.size(), seconds);
  return 0;
}

std::string flag(int argc, char** argv, const char* name) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return {};
}

bool has_flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto tree = flag(argc, argv, "make-tree"); !tree.empty()) {
    auto files = flag(argc, argv, "files");
    return make_tree(tree, files.empty() ? 100000 : std::stoul(files));
  }
  if (auto tree = flag(argc, argv, "scan"); !tree.empty()) {
    return scan_once(tree, flag(argc, argv, "state"), has_flag(argc, argv, "--fresh"));
  }
  if (auto tree = flag(argc, argv, "tree"); !tree.empty()) {
    static fs::path root = tree;
    static SyncState scanned;
    benchmark::RegisterBenchmark("BM_SyncFirstScan",
                                 [](benchmark::State& state) {
                                   for (auto _ : state) {
                                     SyncState fresh;
                                     auto result = varmello::sync::reconcile_local_dir(root, fresh);
                                     if (!result)
                                       state.SkipWithError(result.error().to_string().c_str());
                                     scanned = std::move(fresh);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_SyncRescan",
                                 [](benchmark::State& state) {
                                   for (auto _ : state) {
                                     SyncState copy = scanned;
                                     auto result = varmello::sync::reconcile_local_dir(root, copy);
                                     if (!result || *result)
                                       state.SkipWithError("the unchanged tree reported a change");
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
