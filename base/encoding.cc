/*
 * Turns bytes into hex, base64 and base64url text and back, and decodes percent-escapes. Both
 * base64 forms share encode and decode_symbols and differ in the alphabet and in padding, which
 * the public functions settle before or after the shared step. The hex and base64 decoders refuse
 * malformed text with an error, whereas percent_decode has no failure and copies what it cannot
 * decode.
 */
#include "base/encoding.h"

#include <array>

namespace varmello::base {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A view on the same memory, not a copy: the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

enum class Padding { with, without };

// Three bytes become four symbols of 6 bits. "Ma" (77, 97) leaves a rest of 2: the bits split into
// 19, 22 and 4, giving "TWE=" with padding and "TWE" without.
std::string encode(std::span<const std::uint8_t> bytes, const char* alphabet, Padding padding) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += alphabet[(group >> 6) & 63];
    text += alphabet[group & 63];
  }
  // One leftover byte gives two symbols and two "=", two give three symbols and one "=".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = bytes[i] << 16;
    if (rest == 2) group |= bytes[i + 1] << 8;
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    if (rest == 2) text += alphabet[(group >> 6) & 63];
    if (padding == Padding::with) text.append(3 - rest, '=');
  }
  return text;
}

// Symbols outside the alphabet map to -1, "=" among them. The cast to unsigned char keeps bytes
// from 0x80 up from becoming negative indexes.
std::array<int, 256> reverse_alphabet(const char* alphabet) {
  std::array<int, 256> values;
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
  return values;
}

// Decodes unpadded symbols; `text` holds no padding.
Result<std::vector<std::uint8_t>> decode_symbols(std::string_view text,
                                                 const std::array<int, 256>& values,
                                                 std::string_view name) {
  // A single symbol left over holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return Error::invalid("invalid " + std::string(name) + " length");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int value = values[static_cast<unsigned char>(text[i])];
    if (value < 0) {
      return Error::invalid("invalid " + std::string(name) + " character at offset " +
                            std::to_string(i));
    }
    // `accumulator` holds the bits not yet written and `bits` their number. For "TWE": 19 and 22
    // make 1238 in 12 bits, 1238 >> 4 writes 77 and leaves 6; with 4 that is 388 in 10 bits, 388
    // >> 2 writes 97 and leaves 0. "TWF" would leave 1 and be refused.
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      // Drops the bits just written; otherwise the check after the loop would see them as trailing
      // bits.
      accumulator &= (1u << bits) - 1;
    }
  }
  // The unused low bits of the last symbol must be zero, so that each text has one decoding.
  if (accumulator != 0) {
    return Error::invalid("invalid " + std::string(name) + ": non-zero trailing bits");
  }
  return bytes;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  std::string hex(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hex[2 * i] = kHexDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kHexDigits[bytes[i] & 0x0f];
  }
  return hex;
}

std::string hex_encode(std::string_view bytes) { return hex_encode(as_bytes(bytes)); }

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return Error::invalid("Odd number of digits");
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = hex_value(text[i]);
    int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) {
      // When both digits are bad the first one is reported.
      std::size_t bad = high < 0 ? i : i + 1;
      return Error::invalid("Invalid character '" + std::string(1, text[bad]) + "' at position " +
                            std::to_string(bad));
    }
    bytes[i / 2] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return bytes;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kStandardAlphabet, Padding::with);
}
std::string base64_encode(std::string_view bytes) { return base64_encode(as_bytes(bytes)); }

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kUrlAlphabet, Padding::without);
}
std::string base64url_encode(std::string_view bytes) { return base64url_encode(as_bytes(bytes)); }

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  static const std::array<int, 256> values = reverse_alphabet(kStandardAlphabet);
  if (text.size() % 4 != 0) return Error::invalid("invalid base64 length");
  std::size_t padding = 0;
  // At most two "=" are taken off. A third stays in the text and is refused as an invalid
  // character, so "A===" fails at offset 1.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  return decode_symbols(text.substr(0, text.size() - padding), values, "base64");
}

Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  static const std::array<int, 256> values = reverse_alphabet(kUrlAlphabet);
  // Nothing is stripped here, so padded base64url text is refused.
  return decode_symbols(text, values, "base64url");
}

namespace {

int percent_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A "%" without two hex digits behind it stays as it is: "%41%4" gives "A%4". Output is not
// decoded again, so "%2541" gives "%41".
std::string percent_decode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int high = percent_hex_value(text[i + 1]);
      int low = percent_hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        // Skips the plus-sign rule below, so an escaped "%2B" stays "+" even with PlusSign::blank.
        continue;
      }
    }
    out += (plus == PlusSign::blank && c == '+') ? ' ' : c;
  }
  return out;
}

}  // namespace varmello::base
