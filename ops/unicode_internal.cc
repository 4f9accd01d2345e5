/*
 * Carries text between UTF-8, single code points and ICU's UTF-16 strings, so that callers handle
 * standard strings. UTF-8 input passes through base::lossy_utf8 before ICU reads it, and case
 * mappings use the root locale, which keeps results independent of the user's settings.
 */
#include "ops/unicode_internal.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace varmello::ops::internal {
namespace {

// A character above U+FFFF takes two UTF-16 units. The index advances by that length; a step of
// one would read the second half again as a character.
std::u32string to_code_points(const icu::UnicodeString& text) {
  std::u32string out;
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  std::string valid = base::lossy_utf8(text);
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) { return to_code_points(from_utf8(text)); }

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::string to_lower(std::string_view text) {
  return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
  return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

std::u32string lower_mapping(char32_t c) {
  icu::UnicodeString one(static_cast<UChar32>(c));
  return to_code_points(one.toLower(icu::Locale::getRoot()));
}

// The result is a string because "ß" gives the two letters "SS".
std::u32string upper_mapping(char32_t c) {
  icu::UnicodeString one(static_cast<UChar32>(c));
  return to_code_points(one.toUpper(icu::Locale::getRoot()));
}

// Number characters beyond the decimal digits count too, such as "½"; "_" and "-" do not.
bool is_alphanumeric(char32_t c) {
  UChar32 code = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) ||
         u_charType(code) == U_DECIMAL_DIGIT_NUMBER || u_charType(code) == U_LETTER_NUMBER ||
         u_charType(code) == U_OTHER_NUMBER;
}

}  // namespace varmello::ops::internal
