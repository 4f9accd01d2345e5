/*
 * Trims the allocator's heap when the last held session ends, and measures the gain as the drop in
 * resident memory between two readings.
 */
#include "sync/engine/memory_release.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace varmello::sync {
namespace {

// Resident pages of this process, from /proc/self/statm; 0 if it cannot be read.
std::size_t resident_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  int read = std::fscanf(file, "%lu %lu", &size, &resident);
  std::fclose(file);
  if (read != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::size_t release_free_memory() {
  std::size_t before = resident_bytes();
  malloc_trim(0);
  std::size_t after = resident_bytes();
  // Other threads may allocate between the readings, and the unsigned difference would then wrap.
  return before > after ? before - after : 0;
}

void SessionMemory::end_one() {
  // fetch_sub returns the count before it: of two sessions, the first to end sees 2 and returns,
  // the second sees 1 and trims.
  if (active_.fetch_sub(1) != 1) return;
  release_free_memory();
  releases_.fetch_add(1);
}

}  // namespace varmello::sync
