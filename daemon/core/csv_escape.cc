#include "daemon/core/csv_escape.h"

namespace varmello::daemon {

std::string csv_escape(std::string_view field) {
  // A spreadsheet runs a cell that starts with one of these as a formula (a file name or an actor
  // written into the audit by someone else could call out or run a program): such a cell is
  // written behind an apostrophe, which spreadsheets show as text and do not display.
  std::string guarded;
  if (!field.empty() &&
      std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos) {
    guarded = "'" + std::string(field);
    field = guarded;
  }
  if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace varmello::daemon
