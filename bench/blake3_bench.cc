// BLAKE3 throughput on one thread: hashing a 1 GiB buffer in memory, and, with --file=PATH,
// hashing a file through blake3_file() (what bench/run-blake3-vs-b3sum compares with b3sum).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/blake3.h"

namespace {

using varmello::crypto::blake3;
using varmello::crypto::blake3_file;
using varmello::crypto::Blake3Hasher;
using varmello::crypto::ByteView;

constexpr std::size_t kBufferSize = std::size_t{1} << 30;

const std::vector<uint8_t>& gigabyte_buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kBufferSize);
    uint64_t state = 0x243f6a8885a308d3;
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      state = state * 6364136223846793005 + 1442695040888963407;
      std::memcpy(&bytes[i], &state, 8);
    }
    return bytes;
  }();
  return buffer;
}

void BM_Blake3OneShot(benchmark::State& state) {
  const auto& buffer = gigabyte_buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(blake3(ByteView(buffer)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Blake3OneShot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes fed in 1 MiB updates, as a reader of a stream does.
void BM_Blake3Streaming1MiB(benchmark::State& state) {
  const auto& buffer = gigabyte_buffer();
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (auto _ : state) {
    Blake3Hasher hasher;
    for (std::size_t offset = 0; offset < buffer.size(); offset += kPiece) {
      hasher.update(ByteView(buffer).subspan(offset, kPiece));
    }
    benchmark::DoNotOptimize(hasher.finalize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Blake3Streaming1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blake3File(benchmark::State& state, const std::filesystem::path& path) {
  const auto size = std::filesystem::file_size(path);
  for (auto _ : state) {
    auto digest = blake3_file(path);
    if (!digest) {
      state.SkipWithError(digest.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(*digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

}  // namespace

int main(int argc, char** argv) {
  // --file=PATH adds the file benchmark; --hash-once=PATH hashes the file once through
  // blake3_file (one hashing thread beside one read-ahead thread), prints its hash and exits,
  // the whole-process form run-blake3-vs-b3sum times beside b3sum. Everything else goes to
  // Google Benchmark.
  std::vector<char*> arguments;
  std::string file;
  for (int i = 0; i < argc; ++i) {
    constexpr std::string_view kFileFlag = "--file=";
    constexpr std::string_view kHashOnceFlag = "--hash-once=";
    if (std::string_view(argv[i]).starts_with(kHashOnceFlag)) {
      auto digest = blake3_file(argv[i] + kHashOnceFlag.size());
      if (!digest) {
        std::fprintf(stderr, "blake3_bench: %s\n", digest.error().to_string().c_str());
        return 1;
      }
      std::printf("%s\n", varmello::crypto::to_hex(*digest).c_str());
      return 0;
    }
    if (std::string_view(argv[i]).starts_with(kFileFlag)) {
      file = argv[i] + kFileFlag.size();
    } else {
      arguments.push_back(argv[i]);
    }
  }
  if (!file.empty()) {
    if (!std::filesystem::is_regular_file(file)) {
      std::fprintf(stderr, "blake3_bench: not a file: %s\n", file.c_str());
      return 2;
    }
    benchmark::RegisterBenchmark("BM_Blake3File", BM_Blake3File, std::filesystem::path(file))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
