#pragma once
// How many malloc arenas the process may use. glibc gives threads arenas of their own as they
// contend (up to eight per core), and memory freed in one stays mapped there: a service that
// hashes, reads and writes on dozens of pool threads kept a hundred and more megabytes of free
// chunks spread over those arenas after a few sync rounds, which trimming could not give back
// because live allocations were scattered through them.

#include <optional>

namespace varmello::base {

// The arena count a long-running process keeps to: with two, the service after ten sync rounds
// held about a third of the resident memory it held with glibc's default, at the same speed.
inline constexpr int kProcessAllocatorArenas = 2;

// Limits the arenas to `arenas`, unless the user set MALLOC_ARENA_MAX in the environment,
// which is then left to glibc. Call it first in main, before any thread starts. The limit set,
// or nothing when the environment's is kept or glibc refused it.
std::optional<int> limit_allocator_arenas(int arenas = kProcessAllocatorArenas);

// Blocks of at least this size are mapped on their own and unmapped when freed; free memory at
// the top of an arena beyond the trim size goes back to the system when a block is freed.
// glibc's default starts both at 128 KiB and raises them as large mapped blocks are freed: after
// one answer of 9 MiB was freed, every later block up to that size came from an arena, and up
// to twice that stayed at the top of a thread's arena, where no malloc_trim reaches (it trims
// only the main arena's top). Fixed, the service's resident memory comes back after such answers.
// Both are above the 1 MiB blocks that file work reads and hashes in (mapped one by one, they
// cost a page fault per page on every block).
inline constexpr int kAllocatorMapThreshold = 4 << 20;
inline constexpr int kAllocatorTrimThreshold = 4 << 20;

// Fixes both sizes, unless the user set MALLOC_MMAP_THRESHOLD_ or MALLOC_TRIM_THRESHOLD_ in the
// environment, which are then left to glibc. Call it first in main, before any thread starts.
// Whether both were set.
bool fix_allocator_thresholds();

}  // namespace varmello::base
