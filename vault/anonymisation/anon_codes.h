#pragma once
// Pseudonymous ids and masked previews of the people and companies the anonymisation run finds.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varmello::vault {

// PREFIX "-" and eight upper-case hexadecimal digits of the keyed BLAKE3 hash (under the PII
// session salt) of "quendrial-anonim-id-v1|" PREFIX "|" lower-cased VALUE: the same value gives
// the same id while the salt stays the same.
std::string stable_anon_code(std::string_view prefix, std::string_view value,
                             const std::array<std::uint8_t, 32>& salt);

// The first two characters, "***" and the last two of the trimmed value; "***" for four
// characters or fewer.
std::string mask_preview(std::string_view value);

}  // namespace varmello::vault
