#pragma once
// X25519 (RFC 7748) through libsodium: the public key of a secret and the shared secret with a
// peer's public key. Secrets are kept unclamped; every operation clamps as RFC 7748 says.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "crypto/secure_memory.h"

namespace varmello::crypto {

inline constexpr std::size_t kX25519KeySize = 32;

using X25519Secret = SecretArray<kX25519KeySize>;
using X25519PublicKey = std::array<std::uint8_t, kX25519KeySize>;
using X25519SharedSecret = SecretArray<kX25519KeySize>;

// X25519(secret, 9).
X25519PublicKey x25519_public_key(const X25519Secret& secret);

// X25519(secret, peer). A result of 32 zero bytes (the peer key is a low-order point) is refused
// with the invalid_input error "X25519 shared secret is zero (low-order point)".
base::Result<X25519SharedSecret> x25519_shared_secret(const X25519Secret& secret,
                                                      const X25519PublicKey& peer);

}  // namespace varmello::crypto
