// Unpacking zips through the archive provider, side by side with Info-ZIP's `unzip` on the
// same archives: 10,000 files of 4 KiB, and one file of 256 MiB. Both zips are packed once by
// the provider itself; each run unpacks into a fresh destination (removed untimed). After the
// benchmarks the ratios are printed against the targets (1.5 each).
//
//   archive_unpack_bench [--data_dir=DIR] [benchmark flags]

#include <benchmark/benchmark.h>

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
#include <vector>

#include "base/process.h"
#include "vfs/provider_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

constexpr std::uint64_t kLargeSize = 256ull << 20;
constexpr int kSmallFiles = 10'000;
constexpr std::size_t kSmallSize = 4096;

fs::path data_dir;
double best_seconds[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
enum Measure { kOursSmall, kUnzipSmall, kOursLarge, kUnzipLarge };

// Text-like bytes (hex digits of a xorshift stream): deflate halves them, as it does real text.
std::string pattern(std::size_t size, std::uint64_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 16 == 0) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
    }
    bytes[i] = kHex[(state >> ((i % 16) * 4)) & 0xF];
  }
  return bytes;
}

fs::path small_zip() { return data_dir / "small.zip"; }
fs::path large_zip() { return data_dir / "large.zip"; }

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void pack_or_abort(const std::vector<fs::path>& sources, const fs::path& zip) {
  auto packed = vfs::ArchiveVfsProvider::pack_zip(sources, zip);
  if (!packed) {
    std::fprintf(stderr, "packing %s failed: %s\n", zip.c_str(),
                 packed.error().to_string().c_str());
    std::abort();
  }
}

void prepare_data() {
  fs::create_directories(data_dir);
  if (!fs::exists(small_zip())) {
    fs::path tree = data_dir / "tree";
    for (int i = 0; i < kSmallFiles; ++i) {
      fs::path file = tree / ("d" + std::to_string(i / 500)) / ("f" + std::to_string(i) + ".txt");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << pattern(kSmallSize, static_cast<std::uint64_t>(i));
    }
    pack_or_abort({tree}, small_zip());
    remove_quietly(tree);
  }
  if (!fs::exists(large_zip())) {
    fs::path file = data_dir / "large.txt";
    {
      std::ofstream out(file, std::ios::binary);
      for (std::uint64_t written = 0; written < kLargeSize; written += 1 << 20) {
        out << pattern(1 << 20, written);
      }
    }
    pack_or_abort({file}, large_zip());
    fs::remove(file);
  }
}

template <class Work>
void timed_rounds(benchmark::State& state, Measure measure, const fs::path& dest, Work work) {
  for (auto _ : state) {
    state.PauseTiming();
    remove_quietly(dest);
    fs::create_directories(dest);
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    work();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best_seconds[measure] = std::min(best_seconds[measure], seconds);
    state.SetIterationTime(seconds);
  }
  remove_quietly(dest);
}

void unpack_ours(const fs::path& zip, const fs::path& dest) {
  auto unpacked = vfs::ArchiveVfsProvider::unpack_archive(zip, dest);
  if (!unpacked) {
    std::fprintf(stderr, "unpack failed: %s\n", unpacked.error().to_string().c_str());
    std::abort();
  }
}

void unpack_unzip(const fs::path& zip, const fs::path& dest) {
  auto output = base::run_process(
      {.program = "unzip", .args = {"-q", "-o", zip.string(), "-d", dest.string()}});
  if (!output || !output->success()) {
    std::fprintf(stderr, "unzip failed\n");
    std::abort();
  }
}

void BM_UnpackSmallFiles(benchmark::State& state) {
  fs::path dest = data_dir / "out_small_ours";
  timed_rounds(state, kOursSmall, dest, [&] { unpack_ours(small_zip(), dest); });
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_UnzipSmallFiles(benchmark::State& state) {
  fs::path dest = data_dir / "out_small_unzip";
  timed_rounds(state, kUnzipSmall, dest, [&] { unpack_unzip(small_zip(), dest); });
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_UnpackLargeFile(benchmark::State& state) {
  fs::path dest = data_dir / "out_large_ours";
  timed_rounds(state, kOursLarge, dest, [&] { unpack_ours(large_zip(), dest); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}

void BM_UnzipLargeFile(benchmark::State& state) {
  fs::path dest = data_dir / "out_large_unzip";
  timed_rounds(state, kUnzipLarge, dest, [&] { unpack_unzip(large_zip(), dest); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}

BENCHMARK(BM_UnpackSmallFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnzipSmallFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnpackLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnzipLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the ratio; returns false when it is over its target.
bool print_ratio(const char* what, Measure ours, Measure unzip, double target) {
  double ratio = best_seconds[ours] / best_seconds[unzip];
  std::printf("%-40s ours %8.1f ms, unzip %8.1f ms, ratio %.2f (target <= %.1f) %s\n", what,
              best_seconds[ours] * 1000, best_seconds[unzip] * 1000, ratio, target,
              ratio <= target ? "ok" : "OVER");
  return ratio <= target;
}

}  // namespace

int main(int argc, char** argv) {
  data_dir = fs::temp_directory_path() / "archive-unpack-bench";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data_dir=", 11) == 0) {
      data_dir = argv[i] + 11;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  prepare_data();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nbest of each, unpacking a zip against unzip:\n");
  bool small = print_ratio("10,000 files of 4 KiB vs unzip", kOursSmall, kUnzipSmall, 1.5);
  bool large = print_ratio("one 256 MiB file vs unzip", kOursLarge, kUnzipLarge, 1.5);
  return small && large ? 0 : 1;
}
