#pragma once
// One field of a CSV line.

#include <string>
#include <string_view>

namespace varmello::daemon {

// Quoted (inner quotes doubled) when the field holds a comma, a double quote, a line feed or
// a carriage return; unchanged otherwise.
std::string csv_escape(std::string_view field);

}  // namespace varmello::daemon
