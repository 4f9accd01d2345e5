#include "vault/db/unicode_lower_function.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.h"

namespace varmello::vault::db {
namespace {

void unicode_lower(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  // NULL stays NULL, as with lower(); any other value is read as its text.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (bytes == nullptr) return sqlite3_result_error_nomem(context);
  const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  // Most paths and titles are ASCII: their lower case needs no case map.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string lowered = ascii ? base::ascii_lowercase(text) : base::unicode_lowercase(text);
  sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

int register_unicode_lower(sqlite3* handle) {
  return sqlite3_create_function_v2(handle, "unicode_lower", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    unicode_lower, nullptr, nullptr, nullptr);
}

}  // namespace varmello::vault::db
