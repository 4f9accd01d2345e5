#pragma once
// What the folder-sync benches share: their `--name=value` flags and their tree, 100 files of
// 4 KiB per folder "d<k>" and "big.bin" at the top, every byte from one seeded generator (no
// two files alike, so no content is found twice).

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace varmello::bench {

inline std::string flag(int argc, char** argv, const char* name, std::string fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

inline bool write_sync_bench_tree(const std::filesystem::path& root, std::size_t files,
                                  std::size_t big_mib) {
  std::vector<char> block(4096);
  std::mt19937_64 random(11);
  std::error_code made;
  std::filesystem::create_directories(root, made);  // a tree of the large file alone has no folder
  if (made) return false;
  for (std::size_t i = 0; i < files; ++i) {
    for (std::size_t k = 0; k < block.size(); k += 8) {
      std::uint64_t word = random();
      std::memcpy(&block[k], &word, 8);
    }
    std::filesystem::path dir = root / ("d" + std::to_string(i / 100));
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / ("f" + std::to_string(i)), std::ios::binary);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) return false;
  }
  std::vector<char> mib(1 << 20);
  std::ofstream big(root / "big.bin", std::ios::binary);
  for (std::size_t i = 0; i < big_mib; ++i) {
    for (std::size_t k = 0; k < mib.size(); k += 8) {
      std::uint64_t word = random();
      std::memcpy(&mib[k], &word, 8);
    }
    big.write(mib.data(), static_cast<std::streamsize>(mib.size()));
  }
  return big.good();
}

}  // namespace varmello::bench
