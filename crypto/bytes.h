#pragma once
// Byte views shared by the crypto functions, and lower-case hex output of digests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varmello::crypto {

// Read-only bytes a function hashes, authenticates or compares.
using ByteView = std::span<const uint8_t>;

// The bytes of a text, without a copy (for hashing strings).
inline ByteView byte_view(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Lower-case hexadecimal, two digits per byte: the form digests are shown and stored in.
std::string to_hex(ByteView bytes);

}  // namespace varmello::crypto
