#pragma once
// The shortest text that reads back as the same double, laid out as the JSON writer writes
// floats: "1.0", "0.001", "1e16", "1.5e-7"; non-finite values have no JSON form ("null").

#include <string>

namespace varmello::base::json {

std::string format_float(double value);

// The shortest digits that read back as the same double, in plain decimal notation without an
// exponent and without a ".0" of its own: "1000", "100000000000000000000", "0.0000001", "-0".
// This is how failure texts show a number; non-finite values are "inf", "-inf" and "NaN".
std::string format_plain_decimal(double value);

}  // namespace varmello::base::json
