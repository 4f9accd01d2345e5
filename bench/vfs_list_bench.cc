// Listing a local folder of 100,000 entries through the local provider (metadata of every
// entry, listing rows, the listing order), and the same folder through the router on the
// blocking pool. The folder is made once in a temporary folder and removed at the end.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "base/ids.h"
#include "vfs/provider_local.h"
#include "vfs/router.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100'000;
bool folder_made = false;

// 100,000 entries: mostly small files with mixed names and extensions, one in fifty a folder.
const fs::path& big_folder() {
  static const fs::path folder = [] {
    folder_made = true;
    fs::path path = fs::temp_directory_path() / ("list-bench-" + varmello::base::random_hex(12));
    fs::create_directories(path);
    std::mt19937 random(7);
    const char* extensions[] = {".txt", ".JPG", ".rs", ".tar.gz", ".md", "", ".json", ".zip"};
    for (int i = 0; i < kEntries; ++i) {
      std::string name = (random() % 2 ? "Report_" : "photo-") + std::to_string(random()) + "_" +
                         std::to_string(i) + extensions[random() % 8];
      if (i % 50 == 0) {
        fs::create_directory(path / ("Folder " + std::to_string(i)));
      } else {
        std::ofstream(path / name) << "x";
      }
    }
    return path;
  }();
  return folder;
}

void BM_ListDirLocalProvider(benchmark::State& state) {
  const fs::path& folder = big_folder();
  std::size_t entries = 0;
  for (auto _ : state) {
    auto listing =
        varmello::vfs::LocalFsProvider::list_dir(folder, varmello::vfs::HiddenEntries::hide);
    if (!listing) {
      state.SkipWithError(listing.error().to_string().c_str());
      return;
    }
    entries = listing->entries.size();
    benchmark::DoNotOptimize(listing);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_ListDirLocalProvider)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListDirRouter(benchmark::State& state) {
  const fs::path& folder = big_folder();
  varmello::vfs::VfsRouter router;
  std::string uri = "local://" + folder.string();
  for (auto _ : state) {
    boost::asio::io_context io;
    auto future = boost::asio::co_spawn(
        io, router.list_dir(uri, varmello::vfs::HiddenEntries::hide), boost::asio::use_future);
    io.run();
    auto listing = future.get();
    if (!listing) {
      state.SkipWithError(listing.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(listing);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}
BENCHMARK(BM_ListDirRouter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (folder_made) {
    std::error_code ignored;
    fs::remove_all(big_folder(), ignored);
  }
  return 0;
}
