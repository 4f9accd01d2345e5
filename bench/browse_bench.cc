// The file browser's bounded walks on a generated tree of 20,000 entries: the copy estimate's
// count (it stops at its 5,000-entry bound), the search walk that finds nothing (it stops at
// its 6,000-entry bound) and the one that fills its 80 hits early; and saving a 1 MiB file
// through the safe writer. Targets: each bounded walk well under its time bound (1.5 s and
// 1.8 s): under 50 ms from the page cache. The tree is made once and removed at the end.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/ids.h"
#include "daemon/browse/local_search.h"
#include "daemon/browse/path_stats.h"
#include "daemon/browse/save_file.h"

namespace {

namespace fs = std::filesystem;

bool tree_made = false;

// 20 folders of 20 folders of 50 files: 20,420 entries, names with a few extensions.
const fs::path& tree() {
  static const fs::path root = [] {
    tree_made = true;
    fs::path path = fs::temp_directory_path() / ("browse-bench-" + varmello::base::random_hex(12));
    const char* extensions[] = {".txt", ".JPG", ".md", ".pdf", ""};
    for (int a = 0; a < 20; ++a) {
      for (int b = 0; b < 20; ++b) {
        const fs::path folder =
            path / ("area-" + std::to_string(a)) / ("part-" + std::to_string(b));
        fs::create_directories(folder);
        for (int c = 0; c < 50; ++c) {
          std::ofstream(folder / ("note-" + std::to_string(c) + extensions[c % 5])) << "x";
        }
      }
    }
    return path;
  }();
  return root;
}

void BM_BoundedCountToItsEntryBound(benchmark::State& state) {
  tree();  // made before the clock runs
  for (auto _ : state) {
    auto stats = varmello::daemon::compute_bounded_path_stats({tree()});
    if (!stats.truncated) state.SkipWithError("the count did not reach its bound");
    benchmark::DoNotOptimize(stats);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_BoundedCountToItsEntryBound)->Unit(benchmark::kMillisecond);

void BM_SearchWalkWithoutHits(benchmark::State& state) {
  for (auto _ : state) {
    auto hits =
        varmello::daemon::search_local_dir_bounded(tree(), "no-such-name", "all", 4, 80, "x");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(BM_SearchWalkWithoutHits)->Unit(benchmark::kMillisecond);

void BM_SearchWalkFillingItsLimit(benchmark::State& state) {
  for (auto _ : state) {
    auto hits = varmello::daemon::search_local_dir_bounded(tree(), "note-1", "doc", 4, 80, "x");
    if (hits.size() != 80) state.SkipWithError("the search did not fill its limit");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchWalkFillingItsLimit)->Unit(benchmark::kMillisecond);

void BM_SaveOneMebibyte(benchmark::State& state) {
  const std::string content(1 << 20, 'z');
  const std::string folder = (tree() / "saved").string();
  for (auto _ : state) {
    auto saved =
        varmello::daemon::write_bytes_to_target_dir(folder, std::nullopt, "out.bin", content, true);
    if (!saved) state.SkipWithError(saved.error().to_string().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_SaveOneMebibyte)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  if (tree_made) fs::remove_all(tree(), error);
  return 0;
}
