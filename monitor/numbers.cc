/*
 * Reads numbers from the loosely formatted output of tools and writes numbers back as text. Input
 * that isn't one complete number gives nothing instead of a partial value.
 */
#include "monitor/numbers.h"

#include <charconv>
#include <cmath>

#include "base/c_numbers.h"
#include "base/text.h"

namespace varmello::monitor {

std::optional<double> parse_num_flexible(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() == 3 && base::ascii_lowercase(trimmed) == "n/a") return std::nullopt;
  if (trimmed.find("[N/A]") != std::string_view::npos) return std::nullopt;
  std::string number(trimmed);
  for (char& c : number) {
    // "45,5" reads as 45.5. "1,234.5" turns into "1.234.5" and is rejected below for its second
    // point.
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  double value = base::c_strtod(number.c_str(), &end);
  // Rejects text with no number at its start and text with something after it, such as "45 W".
  if (end == number.c_str() || *end != '\0') return std::nullopt;
  return value;
}

std::string fixed(double value, int decimals) { return base::fixed_decimals(value, decimals); }

std::string plain_number(double value) {
  if (!std::isfinite(value)) return fixed(value, 0);
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // Very large values such as 1e300 don't fit the buffer in fixed notation and get six decimals
  // instead.
  if (error != std::errc()) return fixed(value, 6);
  return std::string(buffer, end);
}

}  // namespace varmello::monitor
