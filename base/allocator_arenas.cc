/*
 * Adjusts glibc's malloc through mallopt, where each function first gives way to a non-empty
 * environment setting.
 */
#include "base/allocator_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace varmello::base {

std::optional<int> limit_allocator_arenas(int arenas) {
  const char* chosen = std::getenv("MALLOC_ARENA_MAX");
  if (chosen != nullptr && *chosen != '\0') return std::nullopt;
  if (arenas < 1 || mallopt(M_ARENA_MAX, arenas) != 1) return std::nullopt;
  return arenas;
}

bool fix_allocator_thresholds() {
  for (const char* name : {"MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_"}) {
    const char* chosen = std::getenv(name);
    if (chosen != nullptr && *chosen != '\0') return false;
  }
  // The second call is made only if the first succeeded, so false can also mean that the map
  // threshold alone was set.
  return mallopt(M_MMAP_THRESHOLD, kAllocatorMapThreshold) == 1 &&
         mallopt(M_TRIM_THRESHOLD, kAllocatorTrimThreshold) == 1;
}

}  // namespace varmello::base
