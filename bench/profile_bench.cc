// The profile document: reading and writing a large profile (2,000 hot-list entries, 100
// workspaces, 5 locales of 500 texts), a read-modify-write of its file, and one history
// snapshot into a folder already holding 30 (pruning included).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/ids.h"
#include "base/json.h"
#include "profile/history.h"
#include "profile/profile_store.h"

namespace {

using namespace varmello;

// Builds the large profile for all four benchmarks, with the added entries made from loop counters
// so that runs are comparable. The read and write benchmarks stay in memory and time the JSON
// conversion alone. The update and history benchmarks each work in a scratch folder, made before
// the timed loop and removed after it, and report a failed call through SkipWithError.
profile::VuradProfileConfig large_profile() {
  auto document = profile::VuradProfileConfig::fresh();
  for (int i = 0; i < 2000; ++i) {
    document.sections.hotlist.push_back(
        {"local:///home/user/projects/folder-" + std::to_string(i), "Folder " + std::to_string(i)});
  }
  for (int i = 0; i < 100; ++i) {
    document.sections.workspaces.push_back(
        {.id = "ws-" + std::to_string(i), .name = "Workspace " + std::to_string(i)});
  }
  for (int l = 0; l < 5; ++l) {
    profile::CustomLocale locale{.code = "l" + std::to_string(l), .name = "Locale"};
    for (int i = 0; i < 500; ++i) {
      // The quotes need escaping in JSON and the ö takes two bytes in UTF-8, so these texts ask
      // more of the reader and writer than plain ASCII would.
      locale.strings["key." + std::to_string(i)] = "Szöveg \"" + std::to_string(i) + "\"";
    }
    document.sections.locales.push_back(std::move(locale));
  }
  return document;
}

std::filesystem::path scratch(const char* name) {
  // A new UUID in the name keeps this folder apart from those of earlier or parallel runs, so no
  // old file gets into the measurement.
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("profile-bench-") + name + "-" + base::new_uuid_v4());
  std::filesystem::create_directories(dir);
  return dir;
}

void BM_ProfileRead(benchmark::State& state) {
  auto text = base::json::to_json(large_profile());
  for (auto _ : state) {
    auto document = base::json::read_json<profile::VuradProfileConfig>(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ProfileRead)->Unit(benchmark::kMillisecond);

void BM_ProfileWriteCompact(benchmark::State& state) {
  auto document = large_profile();
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = base::json::to_json(document);
    // The document does not change between iterations, so the last text's size serves for all of
    // them in the byte count.
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ProfileWriteCompact)->Unit(benchmark::kMillisecond);

void BM_ProfileUpdateFile(benchmark::State& state) {
  auto dir = scratch("update");
  auto path = dir / "vurad-profile.json";
  (void)profile::save_profile_file(path, large_profile());
  for (auto _ : state) {
    auto saved = profile::update_profile_file(path, [](profile::VuradProfileConfig& document) {
      // The label grows by one character each time, so every update has a real change to write.
      document.sections.hotlist.front().label += "x";
      return base::Result<void>();
    });
    if (!saved) state.SkipWithError(saved.error().to_string().c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProfileUpdateFile)->Unit(benchmark::kMillisecond);

void BM_HistorySnapshotWithPruning(benchmark::State& state) {
  auto dir = scratch("history");
  auto path = dir / "vurad-profile.json";
  auto document = large_profile();
  for (auto _ : state) {
    // The same document is recorded over and over, so skipping unchanged content is turned off;
    // otherwise the repeats could be left out and little would be timed.
    auto entry = profile::record_profile_history_snapshot(
        path, "manual-snapshot", "bench", document, profile::SkipIfUnchanged::no, 30);
    if (!entry) state.SkipWithError(entry.error().to_string().c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HistorySnapshotWithPruning)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
