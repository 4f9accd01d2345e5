/*
 * Copies text byte by byte into LIKE patterns, where like_contains adds the only unescaped
 * wildcards.
 */
#include "vault/db/like_pattern.h"

namespace varmello::vault::db {

std::string like_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    // No multibyte UTF-8 character contains these ASCII bytes.
    if (c == '%' || c == '_' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string like_contains(std::string_view text) { return "%" + like_escaped(text) + "%"; }

}  // namespace varmello::vault::db
