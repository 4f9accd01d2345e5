#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) with the all-zero 128-bit key
// and a 64-bit output: a fast, stable fingerprint for labels and change signatures, never a
// keyed MAC.

#include <cstdint>
#include <string_view>

namespace varmello::crypto {

std::uint64_t siphash13_zero_key(std::string_view bytes);

}  // namespace varmello::crypto
