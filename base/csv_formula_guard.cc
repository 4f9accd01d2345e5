/*
 * Decides from the first byte alone, after ruling out empty text, on which front() is undefined.
 */
#include "base/csv_formula_guard.h"

namespace varmello::base {

std::string csv_formula_guarded(std::string_view text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    return "'" + std::string(text);
  }
  return std::string(text);
}

}  // namespace varmello::base
