#include "crypto/random.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varmello::crypto {
namespace {

TEST(RandomTest, DrawsDifferAndFillTheWholeBuffer) {
  const auto first = random_array<32>();
  const auto second = random_array<32>();
  EXPECT_NE(first, second);

  // Every byte of a large buffer is written: a 4 KiB buffer pre-filled with a marker keeps far
  // fewer than 64 marker bytes in a row once overwritten (a run of 64 has chance 2^-512).
  std::vector<uint8_t> buffer(4096, 0xa5);
  random_bytes(buffer);
  const auto run = std::search_n(buffer.begin(), buffer.end(), 64, uint8_t{0xa5});
  EXPECT_EQ(run, buffer.end());

  random_bytes({});  // an empty span is allowed
}

TEST(RandomTest, ConcurrentFirstUseFromManyThreadsIsSafe) {
  std::mutex mutex;
  std::set<uint64_t> values;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) {
        const uint64_t value = random_u64();
        std::lock_guard lock(mutex);
        values.insert(value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(values.size(), 800u);  // a repeat among 800 64-bit draws has chance ~2^-45
}

}  // namespace
}  // namespace varmello::crypto
