#pragma once
// Unsigned sums that stop at the largest value instead of wrapping: file counts and byte totals
// that must never turn small when a huge tree is added up.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace varmello::base {

template <class T>
  requires std::is_unsigned_v<T>
constexpr T saturating_add(T a, T b) {
  T sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<T>::max();
  return sum;
}

// Adds `b` to `total` in place, saturating.
template <class T>
  requires std::is_unsigned_v<T>
constexpr void saturating_accumulate(T& total, T b) {
  total = saturating_add(total, b);
}

}  // namespace varmello::base
