#pragma once
// Rounding and the lenient reading of numbers printed by outside tools.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::monitor {

// Rounds to `decimals` places, halves away from zero.
inline double round_to(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// A tool's number: blank, "n/a" in any case or anything holding "[N/A]" give nothing; commas
// are decimal points; the whole text must be one number.
std::optional<double> parse_num_flexible(std::optional<std::string_view> text);

// "{:.1}"-style fixed formatting.
std::string fixed(double value, int decimals);

// The shortest text that reads back as `value`, without exponent and without ".0" when whole.
std::string plain_number(double value);

}  // namespace varmello::monitor
