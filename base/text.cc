/*
 * Decodes, checks, repairs and transforms UTF-8 text held in byte strings. Validation, lossy
 * conversion and trimming all step through the input with one strict decoder, which reports both
 * the code point and how many bytes to skip; path conversion and Unicode lowercasing build on the
 * lossy conversion. The two functions that work at a caller's position check lead and continuation
 * bytes themselves. ICU answers the questions about character properties and case. Trimming and
 * splitting return views, so the caller's text must outlive their results.
 */
#include "base/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <cstdint>

namespace varmello::base {
namespace {

// Lies above U+10FFFF, so no decoded character can equal it. U+FFFD could not play this part,
// because it may occur in valid input.
constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t code_point;  // kInvalid for an ill-formed sequence
  std::size_t length;   // bytes consumed: the sequence, or the maximal subpart when ill-formed
};

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence starting at `position`. For an ill-formed one, `length` covers the
// maximal subpart: the lead byte and the continuation bytes that could still have begun a
// valid sequence (the ranges of Unicode's table 3-7), at least one byte.
Decoded decode_at(std::string_view bytes, std::size_t position) {
  // Reading past the end gives 0, which is neither a continuation byte nor in a permitted
  // second-byte range. A cut-short sequence therefore fails the ordinary checks: E2 82 at the end
  // of the text finds 0 as its third byte and returns length 2. For the same reason `length` never
  // reaches beyond the text, as long as `position` is inside it.
  auto byte_at = [&](std::size_t offset) -> std::uint8_t {
    std::size_t index = position + offset;
    return index < bytes.size() ? static_cast<std::uint8_t>(bytes[index]) : 0;
  };
  std::uint8_t lead = byte_at(0);
  if (lead < 0x80) return {lead, 1};
  // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms of ASCII, and leads
  // above F4 would pass U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return {kInvalid, 1};

  std::uint8_t second = byte_at(1);
  if (lead < 0xE0) {
    if (!is_continuation(second)) return {kInvalid, 1};
    return {static_cast<char32_t>(((lead & 0x1F) << 6) | (second & 0x3F)), 2};
  }

  // The allowed range of the second byte excludes overlong forms (E0, F0), surrogates (ED)
  // and values above U+10FFFF (F4).
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  // A second byte outside the range is not consumed, so the next call looks at it as a possible
  // lead. For ED A0 80 this gives three one-byte failures.
  if (second < low || second > high) return {kInvalid, 1};

  std::uint8_t third = byte_at(2);
  if (!is_continuation(third)) return {kInvalid, 2};
  if (lead < 0xF0) {
    return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F)),
            3};
  }

  std::uint8_t fourth = byte_at(3);
  if (!is_continuation(fourth)) return {kInvalid, 3};
  return {static_cast<char32_t>(((lead & 0x07) << 18) | ((second & 0x3F) << 12) |
                                ((third & 0x3F) << 6) | (fourth & 0x3F)),
          4};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_white_space(char32_t code_point) {
  // The sentinel is ruled out before the cast, so ICU is only asked about real code points and
  // ill-formed bytes count as text.
  return code_point != kInvalid && u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

}  // namespace

// The lead byte's high bits give the sequence length, and each following byte carries six bits.
// U+20AC takes the three-byte branch: E0|2, 80|2, 80|2C, giving E2 82 AC. Surrogates and values
// above U+10FFFF are not checked for.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    Decoded decoded = decode_at(bytes, position);
    if (decoded.code_point == kInvalid) return false;
    position += decoded.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Start of the well-formed run not yet copied. Runs are appended whole when an ill-formed
  // sequence or the end is met: for "a", FF, "b", the first append takes "a", the replacement
  // follows, and the last append takes "b".
  std::size_t valid_start = 0;
  for (std::size_t position = 0; position < bytes.size();) {
    Decoded decoded = decode_at(bytes, position);
    if (decoded.code_point == kInvalid) {
      text.append(bytes.substr(valid_start, position - valid_start));
      text.append(kReplacement);
      valid_start = position + decoded.length;
    }
    position += decoded.length;
  }
  text.append(bytes.substr(valid_start));
  return text;
}

std::string path_to_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded decoded = decode_at(text, begin);
    if (!is_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  // The end is found by scanning forward, because sequences are decoded from their lead byte. It
  // moves only past characters that are not white space, so inner spaces stay: for " a b  ", begin
  // is 1, end stops at 4 and the result is "a b". All-blank text leaves end equal to begin.
  std::size_t end = begin;
  for (std::size_t position = begin; position < text.size();) {
    Decoded decoded = decode_at(text, position);
    position += decoded.length;
    if (!is_white_space(decoded.code_point)) end = position;
  }
  return text.substr(begin, end - begin);
}

char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits: 1F, 0F or 07 for lengths 2, 3 and 4. For C3 A9,
  // C3 & 1F is 3, and 3 << 6 | 29 gives U+00E9.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // `at` has not moved during the loop, so this steps over the lead byte alone and the bytes
      // after it are examined again by the next call.
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

// The result is at least 1, so a loop that adds it to its position moves forward even over
// ill-formed bytes.
std::size_t utf8_character_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::string ascii_lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Bytes of multi-byte characters lie outside A-Z whether char is signed or not, so UTF-8
    // sequences pass through intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string ascii_uppercase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Each input character is looked at once, so the "&" of an entity written here is not escaped
// again. An entity already in the input is: "&lt;" becomes "&amp;lt;".
std::string escape_markup_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // Only the local view shrinks; the pieces still point into the caller's characters. The
  // remainder is pushed after the loop even when empty, so n separators give n + 1 pieces.
  for (std::size_t found; (found = text.find(separator)) != std::string_view::npos;) {
    parts.push_back(text.substr(0, found));
    text.remove_prefix(found + 1);
  }
  parts.push_back(text);
  return parts;
}

bool is_escaped_when_quoted(char32_t code_point) {
  auto c = static_cast<UChar32>(code_point);
  // Asked before the category switch, because combining marks have mark categories that would fall
  // to the default and count as plain.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return code_point != U' ';
    default:
      return false;
  }
}

std::string unicode_lowercase(std::string_view text) {
  const std::string source = lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  if (U_FAILURE(status)) return ascii_lowercase(source);
  // Lowercasing can lengthen text, hence the spare 16 bytes. Twenty "İ" take 40 bytes and get a
  // buffer of 56, but need 60; ICU then reports 60 and the second attempt runs with exactly that
  // size.
  std::string out(source.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when handed a failed status, so the overflow of the first
    // attempt must be cleared before the second.
    status = U_ZERO_ERROR;
    const int32_t length =
        ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), source.data(),
                             static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    ucasemap_close(map);
    if (U_FAILURE(status)) return ascii_lowercase(source);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  ucasemap_close(map);
  return ascii_lowercase(source);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at the same place each time without `copied` advancing, and the
  // loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, copied)) {
    out.append(text.substr(copied, at - copied)).append(to);
    copied = at + from.size();
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace varmello::base
