/*
 * Judges header names and values by plain byte scans, without changing them.
 */
#include "auth/http_header_check.h"

namespace varmello::auth {

bool is_http_token(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool tchar = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!tchar) return false;
  }
  return true;
}

bool holds_line_break_or_nul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; built from the pointer alone, the view would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool is_sendable_header(std::string_view name, std::string_view value) {
  return is_http_token(name) && !holds_line_break_or_nul(value);
}

}  // namespace varmello::auth
