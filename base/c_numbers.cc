#include "base/c_numbers.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstddef>

namespace varmello::base {

double c_strtod(const char* text, char** end) {
  static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
  return strtod_l(text, end, c_numbers);
}

std::string fixed_decimals(double value, int decimals) {
  if (decimals < 0) decimals = 6;
  // Room for the 309 integer digits of the largest double, a sign, the point and the fraction.
  std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
  const auto [end, error] =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
  out.resize(error == std::errc() ? static_cast<std::size_t>(end - out.data()) : 0);
  return out;
}

}  // namespace varmello::base
