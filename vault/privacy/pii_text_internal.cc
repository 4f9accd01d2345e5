/*
 * Decodes UTF-8 one character at a time, classifies code points, and builds a lower-cased copy of
 * a text with maps back to the original bytes. Both character_before and LoweredText step through
 * character_at, which reports an ill-formed byte as one character of length 1, so a scan can go on
 * past damaged input. The class tests answer ASCII directly and ask ICU about the rest. A
 * LoweredText is filled by its constructor and just read afterwards.
 */
#include "vault/privacy/pii_text_internal.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <array>

#include "base/text.h"

namespace varmello::vault::pii {
namespace {

using base::append_utf8;

constexpr char32_t kReplacement = 0xFFFD;

// The full lower case of one non-ASCII code point (it may be several code points long).
std::string lower_code_point_with_icu(char32_t c) {
  UChar source[2] = {0, 0};
  int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source, source_length, 2, static_cast<UChar32>(c), error);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  // The code point is lowered without its neighbours, so a capital sigma becomes "σ" even at the
  // end of a word; the result depends on the character alone, which is what allows caching it.
  int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
  std::string out;
  // A failed conversion, or a result too long for the buffer, keeps the character as it was, so no
  // text is lost.
  if (error || U_FAILURE(status) || lowered_length > 8) {
    append_utf8(out, c);
    return out;
  }
  for (int32_t i = 0; i < lowered_length;) {
    UChar32 code_point;
    U16_NEXT(lowered, i, lowered_length, code_point);
    append_utf8(out, static_cast<char32_t>(code_point));
  }
  return out;
}

// The Latin, Greek and Cyrillic blocks cover almost every character of the texts scanned here;
// their lower cases are computed once.
constexpr char32_t kCachedBelow = 0x530;
// The table is filled on first use. C++ runs the initialisation of a local static once even when
// several threads arrive together, and later calls just read it.
const std::array<std::string, kCachedBelow>& cached_lower_cases() {
  static const auto table = [] {
    std::array<std::string, kCachedBelow> lower;
    for (char32_t c = 0; c < kCachedBelow; ++c) {
      lower[c] = c < 0x80 ? std::string(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c))
                          : lower_code_point_with_icu(c);
    }
    return lower;
  }();
  return table;
}

// Appends the lower case of the character [position, position + length) of `text`.
void append_lower(std::string& out, std::string_view text, const DecodedCharacter& character,
                  std::size_t position) {
  // A real U+FFFD takes three bytes in the text, so length 1 is what marks an ill-formed byte.
  if (character.code_point == kReplacement && character.length == 1 &&
      static_cast<unsigned char>(text[position]) >= 0x80) {
    out.push_back(text[position]);  // an ill-formed byte stays as it is
  } else if (character.code_point < kCachedBelow) {
    out += cached_lower_cases()[character.code_point];
  } else {
    out += lower_code_point_with_icu(character.code_point);
  }
}

}  // namespace

DecodedCharacter character_at(std::string_view text, std::size_t position) {
  if (position >= text.size()) return {0, 0};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(position);
  if (lead < 0x80) return {lead, 1};
  // Bytes 0x80 to 0xBF are continuations, and 0xC0 and 0xC1 could only start overlong forms, so
  // they get length 0 and are rejected below.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || position + length > text.size()) return {kReplacement, 1};
  // Keeps the payload bits of the lead byte: for "é" (C3 A9), 0xC3 & 0x1F is 3, and the loop makes
  // (3 << 6) | 0x29 = 0xE9.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = byte(position + i);
    if ((next & 0xC0) != 0x80) return {kReplacement, 1};
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong two-byte forms are already ruled out by the lead byte, so just the longer lengths
  // need a minimum here.
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kReplacement, 1};
  return {c, length};
}

DecodedCharacter character_before(std::string_view text, std::size_t position) {
  if (position == 0 || position > text.size()) return {0, 0};
  std::size_t start = position - 1;
  for (std::size_t back = 0;
       back < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++back) {
    --start;
  }
  DecodedCharacter character = character_at(text, start);
  // The decoded character counts only if it ends exactly at `position`. For "a" followed by a
  // stray 0x80, stepping back reaches "a", whose length 1 falls one byte short, so the stray byte
  // is reported as ill-formed.
  if (start + character.length == position) return character;
  return {kReplacement, 1};
}

bool is_character_boundary(std::string_view text, std::size_t position) {
  if (position == 0 || position == text.size()) return true;
  if (position > text.size()) return false;
  return (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || is_ascii_letter(static_cast<char>(c));
  if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_isULowercase(static_cast<UChar32>(c));
}

// The bytes of non-ASCII letters are not word bytes, so a position right after "é" is a boundary.
// `position` must not exceed the size of the text.
bool has_left_boundary(std::string_view text, std::size_t position) {
  return position == 0 || !is_ascii_word_byte(text[position - 1]);
}

bool has_right_boundary(std::string_view text, std::size_t position) {
  return position >= text.size() || !is_ascii_word_byte(text[position]);
}

// Returns at least one range: an empty text gives (0, 0), and "a\n" gives (0, 1) and (2, 2).
std::vector<std::pair<std::size_t, std::size_t>> line_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(start, text.size());
      return lines;
    }
    lines.emplace_back(start, end);
    start = end + 1;
  }
}

std::string lowercase(std::string_view text) { return LoweredText(text).text(); }

LoweredText::LoweredText(std::string_view original) {
  lowered_.reserve(original.size());
  bool same_positions = true;
  for (std::size_t at = 0; at < original.size();) {
    unsigned char byte = static_cast<unsigned char>(original[at]);
    if (byte < 0x80) {
      lowered_.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte));
      ++at;
      continue;
    }
    DecodedCharacter character = character_at(original, at);
    std::size_t before = lowered_.size();
    append_lower(lowered_, original, character, at);
    // Compared character by character, not on the total, because one longer and one shorter lower
    // case could cancel out and still shift the bytes between them.
    if (lowered_.size() - before != character.length) same_positions = false;
    at += character.length;
  }
  if (same_positions) return;

  // Some character changed its length: map every byte both ways.
  origin_.assign(lowered_.size() + 1, kInside);
  lowered_of_.assign(original.size() + 1, kInside);
  // For "İa" (three bytes) the copy has four, so origin_ becomes {0, kInside, kInside, 2, 3} and
  // lowered_of_ becomes {0, kInside, 3, 4}.
  std::size_t lowered_at = 0;
  std::string piece;
  for (std::size_t at = 0; at < original.size();) {
    DecodedCharacter character = character_at(original, at);
    piece.clear();
    append_lower(piece, original, character, at);
    origin_[lowered_at] = static_cast<std::uint32_t>(at);
    lowered_of_[at] = static_cast<std::uint32_t>(lowered_at);
    lowered_at += piece.size();
    at += character.length;
  }
  origin_[lowered_.size()] = static_cast<std::uint32_t>(original.size());
  lowered_of_[original.size()] = static_cast<std::uint32_t>(lowered_.size());
}

std::optional<std::size_t> LoweredText::original_position(std::size_t lowered_position) const {
  if (lowered_position > lowered_.size()) return std::nullopt;
  if (origin_.empty()) return lowered_position;
  std::uint32_t original = origin_[lowered_position];
  if (original == kInside) return std::nullopt;
  return original;
}

std::optional<std::pair<std::size_t, std::size_t>> LoweredText::original_range(
    std::size_t start, std::size_t end) const {
  auto original_start = original_position(start);
  auto original_end = original_position(end);
  // An edge that origin_ marks as kInside has no original byte of its own, so the whole range is
  // refused rather than rounded.
  if (!original_start || !original_end) return std::nullopt;
  return std::make_pair(*original_start, *original_end);
}

// `original_position` must be at most the original's size, as it indexes the map directly. The
// walk back ends at 0 at the latest, where a character starts.
std::size_t LoweredText::lowered_position(std::size_t original_position) const {
  if (lowered_of_.empty()) return original_position;
  // Callers pass character boundaries; a position inside a character maps to its start.
  while (original_position > 0 && lowered_of_[original_position] == kInside) --original_position;
  return lowered_of_[original_position];
}

}  // namespace varmello::vault::pii
