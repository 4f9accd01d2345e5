#pragma once
// The Unicode operations of the rename and compare tools (character properties and full case
// mapping). ICU stays inside unicode_internal.cc.

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace varmello::ops::internal {

// The code points of UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
using base::append_utf8;

// Full, locale-independent case mappings (one character may become several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::u32string lower_mapping(char32_t c);
std::u32string upper_mapping(char32_t c);

// Unicode Alphabetic or Numeric.
bool is_alphanumeric(char32_t c);

}  // namespace varmello::ops::internal
