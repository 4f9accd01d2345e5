#pragma once
// One field of a CSV line.

#include <string>
#include <string_view>

namespace varmello::daemon {

// Quoted (inner quotes doubled) when the field holds a comma, a double quote, a line feed or
// a carriage return; unchanged otherwise, except that a field starting with "=", "+", "-", "@",
// a tab or a carriage return (a formula to a spreadsheet) is written behind an apostrophe.
std::string csv_escape(std::string_view field);

}  // namespace varmello::daemon
