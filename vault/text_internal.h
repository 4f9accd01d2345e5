#pragma once
// Text helpers of the vault core that base/text does not offer.

#include <cstddef>
#include <string>
#include <string_view>

namespace varmello::vault {

// The number of Unicode scalar values in UTF-8 `text` (each ill-formed byte counts as one).
std::size_t count_characters(std::string_view text);

// Full Unicode lower-casing (root locale), as text comparisons without regard to case need.
std::string unicode_lowercase(std::string_view text);

}  // namespace varmello::vault
