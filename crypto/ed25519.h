#pragma once
// Ed25519 signatures (libsodium): key pairs from a 32-byte seed (the form secret keys are kept
// in), signing, verification and the validity check of public keys that peers present.

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/bytes.h"

namespace varmello::crypto {

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// The secret key as stored: the 32-byte seed from which the key pair is derived.
using Ed25519Seed = std::array<uint8_t, kEd25519SeedSize>;
using Ed25519PublicKey = std::array<uint8_t, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureSize>;

// A new random seed.
Ed25519Seed ed25519_generate_seed();

// The public key of the key pair derived from `seed`.
Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed);

// The signature of `message` by the key pair of `seed` (deterministic).
Ed25519Signature ed25519_sign(const Ed25519Seed& seed, ByteView message);

// Whether `signature` is a valid signature of `message` by `public_key`. Keys that are not
// valid points are refused.
bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature);

// Whether `public_key` is the canonical encoding of a point on the curve in the prime-order
// subgroup, not of small order: the check a key a peer presents must pass.
bool ed25519_is_valid_public_key(const Ed25519PublicKey& public_key);

}  // namespace varmello::crypto
