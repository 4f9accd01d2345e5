/*
 * Gives an SQLite connection what its queries need to list names as a directory: a collation that
 * sorts by the rules of a language, and a function that names the heading a name stands under.
 * Both are backed by ICU and registered together. SQLite keeps them per connection, so each
 * connection whose SQL uses them must be registered first. The heading does not depend on the
 * language; only the sort order does.
 */
#include "vault/contacts/directory_order.h"

#include <sqlite3.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

int compare_in_order(void* collator, int left_size, const void* left, int right_size,
                     const void* right) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(static_cast<UCollator*>(collator), static_cast<const char*>(left), left_size,
                       static_cast<const char*>(right), right_size, &status);
  if (U_FAILURE(status)) {
    // Ill-formed text is still ordered, by its bytes, so that the sort stays total.
    const int common = std::min(left_size, right_size);
    // The shorter text comes first when the common part is equal: "ab" against "abc" compares 2
    // bytes, finds them equal and gives 2 - 3 = -1. With no common bytes memcmp is skipped, as
    // either pointer may then be null.
    const int bytes = common == 0 ? 0 : std::memcmp(left, right, static_cast<std::size_t>(common));
    return bytes != 0 ? bytes : left_size - right_size;
  }
  // ICU's results are -1, 0 and 1, the signs SQLite expects of a collation.
  return static_cast<int>(result);
}

void close_collator(void* collator) { ucol_close(static_cast<UCollator*>(collator)); }

void letter_function(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  // The text is fetched before its size: fetching may convert the value to UTF-8, and the byte
  // count must be that of the converted text. SQL NULL gives a null pointer and ends up under "#".
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string letter = directory_letter(
      bytes == nullptr
          ? std::string_view()
          : std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  // SQLITE_TRANSIENT makes SQLite copy the letter, which is gone once this function returns.
  sqlite3_result_text64(context, letter.data(), letter.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

bool is_mark(UChar32 code_point) { return (U_GET_GC_MASK(code_point) & U_GC_M_MASK) != 0; }

}  // namespace

// The first code point that is not a mark decides alone: "ősz" gives "O", while "7 nap", "Жук" and
// an empty name give "#". Nothing is skipped to reach a later letter, and "Ø" goes under "#"
// because it has no decomposition.
std::string directory_letter(std::string_view name) {
  const std::string_view trimmed = base::trim_white_space(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return "#";
  // The first code point that is not an accent, once each code point is decomposed: "Ő" is
  // "O" and a combining accent before any letter is left off.
  std::size_t at = 0;
  // A second round happens only when a code point consisted of nothing but marks, such as a stray
  // accent at the start.
  while (at < trimmed.size()) {
    const char32_t code_point = base::next_code_point(trimmed, at);
    icu::UnicodeString parts;
    decompose->normalize(icu::UnicodeString(static_cast<UChar32>(code_point)), parts, status);
    if (U_FAILURE(status)) return "#";
    for (int32_t index = 0; index < parts.length(); index = parts.moveIndex32(index, 1)) {
      const UChar32 part = parts.char32At(index);
      if (is_mark(part)) continue;
      const UChar32 upper = u_toupper(part);
      return upper >= 'A' && upper <= 'Z' ? std::string(1, static_cast<char>(upper)) : "#";
    }
  }
  return "#";
}

// Checks the form only: "hu" and "pt_BR" pass, an empty text or one with "@" does not. A
// well-formed but unknown language passes too, and ICU then falls back to a default order with a
// warning, which U_FAILURE does not count as a failure.
bool is_directory_language(std::string_view language) {
  return !language.empty() && language.size() <= 35 &&
         std::all_of(language.begin(), language.end(),
                     [](char c) { return base::is_ascii_alnum(c) || c == '-' || c == '_'; });
}

base::Result<void> register_directory_order(db::Connection& connection, std::string_view language) {
  if (!is_directory_language(language)) {
    return base::Error::invalid("Unknown language for the directory order: " +
                                std::string(language));
  }
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(std::string(language).c_str(), &status);
  if (U_FAILURE(status) || collator == nullptr) {
    if (collator != nullptr) ucol_close(collator);
    return base::Error::internal(std::string("Cannot open the directory order: ") +
                                 u_errorName(status));
  }
  // The collation owns the collator: registering the name again closes the one before.
  int result = sqlite3_create_collation_v2(connection.handle(), "directory_order", SQLITE_UTF8,
                                           collator, compare_in_order, close_collator);
  if (result != SQLITE_OK) {
    // SQLite does not call the destructor when registering a collation fails, so the collator is
    // still ours to close here.
    ucol_close(collator);
    return base::Error::internal("Cannot register the directory order: " +
                                 std::string(sqlite3_errstr(result)));
  }
  // The deterministic flag allows the function in indexes, the innocuous one in views and triggers
  // even where the schema is not trusted. If this step fails, the collation registered above stays
  // in place.
  result = sqlite3_create_function_v2(connection.handle(), "directory_letter", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, letter_function, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) {
    return base::Error::internal("Cannot register the directory letter: " +
                                 std::string(sqlite3_errstr(result)));
  }
  return base::ok();
}

}  // namespace varmello::vault
