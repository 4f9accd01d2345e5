// Serving the embedded web interface: decoding the page and the largest script of the asset
// table, as every request of the desktop program's web view does (nothing decoded is cached).
// Target: the largest asset decodes in under 20 ms, so a cold window start is not held up.

#include <benchmark/benchmark.h>

#include <string>

#include "shell/asset_table.h"

namespace {

std::string largest_asset() {
  std::string best;
  std::size_t best_size = 0;
  for (const std::string& path : varmello::shell::asset_paths()) {
    auto bytes = varmello::shell::find_asset(path);
    if (bytes && bytes->size() > best_size) {
      best_size = bytes->size();
      best = path;
    }
  }
  return best;
}

void BM_DecodeAsset(benchmark::State& state, const std::string& path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto asset = varmello::shell::find_asset(path);
    bytes = asset ? asset->size() : 0;
    benchmark::DoNotOptimize(asset);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(path);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("DecodeAsset/page", BM_DecodeAsset, std::string("/index.html"))
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("DecodeAsset/largest", BM_DecodeAsset, largest_asset())
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
