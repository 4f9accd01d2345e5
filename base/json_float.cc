/*
 * Turns a double into text in two steps: shortest_digits takes the fewest digits that round-trip
 * from std::to_chars and separates the sign and the decimal point, then a formatter lays the
 * digits out around that point. Both formatters deal with NaN and infinity first, because the
 * split expects a mantissa and an exponent. One writes plain decimals at every magnitude, the
 * other changes to an exponent outside a middle range.
 */
#include "base/json_float.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace varmello::base::json {
namespace {

// A finite double as its shortest round-trip digits ("15" for 1.5 and for 150) and the
// position of the decimal point relative to the first digit (1 for 1.5, 3 for 150).
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

ShortestDigits shortest_digits(double value) {
  // Shortest round-trip digits in scientific form: "d.ddde±x".
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, end);
  ShortestDigits shortest;
  if (!scientific.empty() && scientific.front() == '-') {
    shortest.negative = true;
    scientific.erase(0, 1);
  }
  std::size_t e = scientific.find('e');
  for (char c : scientific.substr(0, e)) {
    if (c != '.') shortest.digits.push_back(c);
  }
  // The point sits one place after the first digit, hence the extra 1: "1.5e+02" gives 3 and
  // "1e-03" gives -2.
  shortest.point = std::atoi(scientific.c_str() + e + 1) + 1;
  return shortest;
}

}  // namespace

std::string format_plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  auto [negative, digits, point] = shortest_digits(value);
  std::string sign = negative ? "-" : "";
  if (digits == "0") return sign + "0";
  int length = static_cast<int>(digits.size());
  std::string out = sign;
  if (point >= length) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
  } else if (point > 0) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else {
    // For 0.001 the digits are "1" and point is -2, so two zeros go between "0." and the digit.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  }
  return out;
}

std::string format_float(double value) {
  if (!std::isfinite(value)) return "null";
  auto [negative, digits, point] = shortest_digits(value);
  std::string sign = negative ? "-" : "";
  if (digits == "0") return sign + "0.0";
  int length = static_cast<int>(digits.size());
  std::string out = sign;
  // 1e15 has point 16 and is still written in full; 1e16 has point 17 and falls through to the
  // exponent form.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace varmello::base::json
