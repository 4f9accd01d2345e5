#pragma once
// Row counts and offsets bound to LIMIT / OFFSET.

#include <cstdint>
#include <limits>

namespace varmello::vault::db {

// SQLite reads a negative OFFSET as none, so a count past the largest 64-bit integer is held to
// that integer rather than wrapped.
inline std::int64_t row_count_value(std::uint64_t count) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(count > largest ? largest : count);
}

}  // namespace varmello::vault::db
