#include "sync/engine/memory_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace varmello::sync {
namespace {

// Many small blocks freed between blocks still held: the allocator cannot shrink its heap past
// them by itself, so the freed pages stay resident until they are released.
TEST(MemoryRelease, FreedSmallBlocksGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator replaces glibc's and keeps freed blocks in its "
                  "quarantine: there is no heap for malloc_trim to give back";
#elif defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's allocator replaces glibc's: there is no heap for "
                  "malloc_trim to give back";
#endif
  constexpr std::size_t kBlocks = 20000, kBlock = 4000;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, static_cast<int>(i), kBlock);
    blocks.push_back(block);
  }
  // Every 16th block stays, the last one among them.
  std::size_t freed = 0;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (i % 16 == 15) continue;
    std::free(blocks[i]);
    blocks[i] = nullptr;
    freed += kBlock;
  }
  std::size_t released = release_free_memory();
  for (void* block : blocks) std::free(block);
  EXPECT_GE(released, freed / 2);
}

TEST(MemoryRelease, TheLastSessionToEndReleases) {
  SessionMemory memory;
  {
    auto round = memory.hold();
    {
      auto accepted = memory.hold();
      EXPECT_EQ(memory.active(), 2u);
    }
    EXPECT_EQ(memory.releases(), 0u);  // a session still runs
    auto moved = std::move(round);
    EXPECT_EQ(memory.active(), 1u);
  }
  EXPECT_EQ(memory.active(), 0u);
  EXPECT_EQ(memory.releases(), 1u);
}

}  // namespace
}  // namespace varmello::sync
