#pragma once
// Hexadecimal and base64 text for bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::base {

// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Decodes hexadecimal digits in either letter case. An odd number of digits or a character that
// is not a hexadecimal digit is an invalid_input error.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Standard base64 (RFC 4648 alphabet "+/") with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Decodes padded standard base64; the length must be a multiple of 4. Any other character,
// misplaced padding or non-zero unused bits is an invalid_input error.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// URL-safe base64 (alphabet "-_") without padding, as JWTs and URLs carry it.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);
// Decodes URL-safe base64 without padding (padding is refused).
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// Whether "+" stands for a blank, as in form bodies and query strings, or for itself (paths).
enum class PlusSign { blank, literal };

// Percent-decodes `text` into bytes (which need not be UTF-8). A malformed escape ("%zz", a
// final "%") stays as written, as the URL standard's decoding does.
std::string percent_decode(std::string_view text, PlusSign plus = PlusSign::literal);

}  // namespace varmello::base
