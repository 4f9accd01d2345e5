#include "base/json_float.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace varmello::base::json {

std::string format_float(double value) {
  if (!std::isfinite(value)) return "null";
  // Shortest round-trip digits in scientific form: "d.ddde±x".
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  std::string scientific(buffer, end);
  std::string sign;
  if (!scientific.empty() && scientific.front() == '-') {
    sign = "-";
    scientific.erase(0, 1);
  }
  std::size_t e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  if (digits == "0") return sign + "0.0";
  int length = static_cast<int>(digits.size());
  // Position of the decimal point relative to the first digit.
  int point = exponent + 1;
  std::string out = sign;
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
