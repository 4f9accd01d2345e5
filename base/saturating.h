#pragma once
// Unsigned sums and products that stop at the largest value instead of wrapping: file counts and
// byte totals that must never turn small when a huge tree is added up, and stored intervals
// turned into milliseconds.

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

template <class T>
  requires std::is_unsigned_v<T>
constexpr T saturating_multiply(T a, T b) {
  T product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<T>::max();
  return product;
}

}  // namespace varmello::base
