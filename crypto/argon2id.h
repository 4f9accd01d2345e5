#pragma once
// Argon2id (version 1.3, RFC 9106) password hashing through libsodium, which computes one lane.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "crypto/bytes.h"

namespace varmello::crypto {

inline constexpr std::size_t kArgon2idSaltSize = 16;

struct Argon2idParams {
  std::uint32_t memory_kib = 19'456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
};

// Fills `out` (16 bytes or more) with the Argon2id hash of `password` and `salt`, with no secret
// key and no associated data. The salt must hold 16 bytes and `lanes` must be 1. A failure is an
// Error whose message says what was wrong ("salt must be 16 bytes, got 8"; "not enough memory").
base::Result<void> argon2id(ByteView password, ByteView salt, const Argon2idParams& params,
                            std::span<uint8_t> out);

}  // namespace varmello::crypto
