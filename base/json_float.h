#pragma once
// The shortest text that reads back as the same double, laid out as the JSON writer writes
// floats: "1.0", "0.001", "1e16", "1.5e-7"; non-finite values have no JSON form ("null").

#include <string>

namespace varmello::base::json {

std::string format_float(double value);

}  // namespace varmello::base::json
