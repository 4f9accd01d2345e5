#pragma once
// Small text codecs shared by the settings file and the invitation texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::sync::internal {

// An unsigned 64-bit decimal number: digits with at most one leading "+", nothing else (no
// white space). Errors: "cannot parse integer from empty string", "invalid digit found in
// string", "number too large to fit in target type".
base::Result<std::uint64_t> parse_u64(std::string_view text);

// The application/x-www-form-urlencoded parser of the WHATWG URL Standard: pairs split at "&"
// (empty pieces skipped), name and value split at the first "=", "+" read as a space, percent
// escapes decoded (a malformed escape stays as written), bytes read as UTF-8 with ill-formed
// sequences replaced.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// The WHATWG serializer: ASCII letters, digits, "*", "-", "." and "_" unchanged, space as "+",
// every other byte as "%XX" (upper-case hexadecimal); pairs joined with "&".
std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace varmello::sync::internal
