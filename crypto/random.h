#pragma once
// Cryptographically secure random bytes from libsodium (the kernel's getrandom underneath).
// Safe to call from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varmello::crypto {

// Fills `out` with random bytes.
void random_bytes(std::span<uint8_t> out);

template <std::size_t N>
std::array<uint8_t, N> random_array() {
  std::array<uint8_t, N> bytes;
  random_bytes(bytes);
  return bytes;
}

uint64_t random_u64();

}  // namespace varmello::crypto
