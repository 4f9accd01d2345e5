#include "base/allocator_arenas.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace varmello::base {
namespace {

TEST(AllocatorArenas, TheLimitIsSetUnlessTheEnvironmentChoseOne) {
  const char* before = std::getenv("MALLOC_ARENA_MAX");
  const std::string saved = before != nullptr ? before : "";
  ::unsetenv("MALLOC_ARENA_MAX");
  // glibc takes the setting; the sanitizers' allocator, which replaces glibc's in their build,
  // has no arenas and refuses it, and the limit is then reported as not set.
  const bool allocator_takes_it = mallopt(M_ARENA_MAX, kProcessAllocatorArenas) == 1;
  const auto set = [&](int arenas) {
    return allocator_takes_it ? std::optional<int>(arenas) : std::nullopt;
  };
  EXPECT_EQ(limit_allocator_arenas(), set(kProcessAllocatorArenas));
  EXPECT_EQ(limit_allocator_arenas(2), set(2));
  EXPECT_EQ(limit_allocator_arenas(0), std::nullopt);
  ::setenv("MALLOC_ARENA_MAX", "8", 1);
  EXPECT_EQ(limit_allocator_arenas(), std::nullopt);
  if (before != nullptr) {
    ::setenv("MALLOC_ARENA_MAX", saved.c_str(), 1);
  } else {
    ::unsetenv("MALLOC_ARENA_MAX");
  }
  // Allocation goes on as before under the limit.
  void* block = std::malloc(1 << 20);
  EXPECT_NE(block, nullptr);
  std::free(block);
}

std::size_t resident_bytes_now() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  unsigned long size = 0;
  unsigned long resident = 0;
  if (file == nullptr) return 0;
  const int read = std::fscanf(file, "%lu %lu", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// A block of `bytes` written through (so that its pages are resident), then freed; what it
// held is read back, so that the compiler cannot leave the block out.
int write_and_free(std::size_t bytes) {
  char* block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) return -1;
  std::memset(block, 1, bytes);
  const int held = static_cast<volatile char*>(block)[bytes / 2];
  std::free(block);
  return held;
}

TEST(AllocatorArenas, LargeBlocksGoBackWhenFreedAfterTheFirst) {
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr ||
      std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr) {
    GTEST_SKIP() << "the environment chose the allocator's thresholds";
  }
  if (!fix_allocator_thresholds()) GTEST_SKIP() << "this allocator has no such thresholds";
  // With glibc's own thresholds, freeing the first 24 MiB block raised them; the second block
  // came from the heap and stayed resident after it was freed.
  constexpr std::size_t kBlock = 24u << 20;
  ASSERT_EQ(write_and_free(kBlock), 1);
  const std::size_t before = resident_bytes_now();
  ASSERT_EQ(write_and_free(kBlock), 1);
  const std::size_t after = resident_bytes_now();
  EXPECT_LT(after, before + (kBlock / 4)) << "before " << before << ", after " << after;
}

}  // namespace
}  // namespace varmello::base
