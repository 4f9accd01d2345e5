/*
 * Counts and lower-cases UTF-8 text, the first byte by byte, the second through ICU.
 */
#include "vault/text_internal.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace varmello::vault {

std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) adds one, for C3.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string unicode_lowercase(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace varmello::vault
