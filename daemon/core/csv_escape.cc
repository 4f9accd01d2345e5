#include "daemon/core/csv_escape.h"

#include "base/csv_formula_guard.h"

namespace varmello::daemon {

// Guards the field against spreadsheet formulas first, then quotes the guarded text if needed.
std::string csv_escape(std::string_view field) {
  std::string guarded = base::csv_formula_guarded(field);
  if (guarded.find_first_of(",\"\n\r") == std::string::npos) return guarded;
  std::string quoted = "\"";
  for (char c : guarded) {
    // Doubles an inner quote: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace varmello::daemon
