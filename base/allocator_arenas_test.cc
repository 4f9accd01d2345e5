#include "base/allocator_arenas.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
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

}  // namespace
}  // namespace varmello::base
