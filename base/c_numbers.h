#pragma once
// Numbers read and written with a decimal point whatever the process locale. The desktop
// program's toolkit sets the C library's locale from the user's session at start-up, and under a
// decimal comma (Hungarian, German) strtod stops at "." and printf writes "12,5"; text that goes
// into JSON, files, wire messages or is read from other programs goes through these instead.

#include <string>

namespace varmello::base {

// strtod in the "C" locale: the same forms (leading white space, sign, fraction, exponent,
// hexadecimal, inf, nan), the same `end` and the same errno on overflow.
double c_strtod(const char* text, char** end);

// `value` with `decimals` digits after the point (6 when negative), byte for byte what
// printf's "%.*f" writes in the "C" locale, "inf" and "nan" included.
std::string fixed_decimals(double value, int decimals);

}  // namespace varmello::base
