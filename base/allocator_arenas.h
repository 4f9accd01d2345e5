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

}  // namespace varmello::base
