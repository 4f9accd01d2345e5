/*
 * Reads and writes the small text forms used by settings and invitations: strict decimal numbers
 * and form-encoded pairs. Parsing splits the raw text first and decodes each name and value
 * afterwards, while serialising escapes each part before joining. That order lets "&" and "="
 * occur inside values.
 */
#include "sync/config/text_codecs_internal.h"

#include "base/encoding.h"
#include "base/text.h"

namespace varmello::sync::internal {
namespace {

std::string decode_component(std::string_view text) {
  // Bytes are repaired as UTF-8 only after unescaping, since "%C3%A9" becomes one character only
  // once both escapes are decoded.
  return base::lossy_utf8(base::percent_decode(text, base::PlusSign::blank));
}

void encode_component(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up give a valid index into kHex when shifted.
    auto byte = static_cast<unsigned char>(c);
    bool unchanged = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' ||
                     byte == '_';
    if (unchanged) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

}  // namespace

base::Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return base::Error::invalid("cannot parse integer from empty string");
  // Only one sign is removed: "+" alone and "++1" both fail as invalid digits.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return base::Error::invalid("invalid digit found in string");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return base::Error::invalid("invalid digit found in string");
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. After 1844674407370955161 a final 5 is
    // accepted as the maximum, and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return base::Error::invalid("number too large to fit in target type");
    }
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view piece = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (piece.empty()) continue;
    std::size_t equals = piece.find('=');
    // Without "=" the whole piece is the name: "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c,
    // x=y).
    std::string_view name = piece.substr(0, equals);
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    pairs.emplace_back(decode_component(name), decode_component(value));
  }
  return pairs;
}

std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least "=", so out is empty only before the first one.
    if (!out.empty()) out += '&';
    encode_component(name, out);
    out += '=';
    encode_component(value, out);
  }
  return out;
}

}  // namespace varmello::sync::internal
