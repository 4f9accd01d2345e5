#pragma once
// ML-KEM-768 (FIPS 203, parameter set k = 3, eta1 = eta2 = 2, du = 10, dv = 4): deterministic key
// generation from the seeds d and z, encapsulation with the input check of the encapsulation
// key, and decapsulation with its input checks and implicit rejection. Our own code over
// Keccak; every step that touches secret data runs in time independent of that data (no
// secret-dependent branch, table index or division).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "crypto/bytes.h"
#include "crypto/secure_memory.h"

namespace varmello::crypto {

inline constexpr std::size_t kMlKem768EncapsulationKeySize = 1184;
inline constexpr std::size_t kMlKem768DecapsulationKeySize = 2400;
inline constexpr std::size_t kMlKem768CiphertextSize = 1088;
inline constexpr std::size_t kMlKem768SharedSecretSize = 32;
inline constexpr std::size_t kMlKemSeedSize = 32;

using MlKem768EncapsulationKey = std::array<std::uint8_t, kMlKem768EncapsulationKeySize>;
using MlKem768DecapsulationKey = SecretArray<kMlKem768DecapsulationKeySize>;
using MlKem768Ciphertext = std::array<std::uint8_t, kMlKem768CiphertextSize>;
using MlKem768SharedSecret = SecretArray<kMlKem768SharedSecretSize>;
using MlKemSeed = std::span<const std::uint8_t, kMlKemSeedSize>;

struct MlKem768KeyPair {
  MlKem768EncapsulationKey encapsulation_key;
  MlKem768DecapsulationKey decapsulation_key;  // dk_pke || ek || H(ek) || z, as FIPS 203 lays it
};

struct MlKem768Encapsulation {
  MlKem768SharedSecret shared_secret;
  MlKem768Ciphertext ciphertext;
};

// ML-KEM.KeyGen_internal(d, z): the same seeds always give the same keys.
MlKem768KeyPair mlkem768_generate_key_pair(MlKemSeed d, MlKemSeed z);

// The encapsulation-key check of FIPS 203 (7.2): the length, and every coefficient of the
// encoded vector below the modulus. Errors (invalid_input): "encapsulation key must be 1184
// bytes, got N"; "encapsulation key coefficient out of range (modulus check failed)".
base::Result<void> mlkem768_check_encapsulation_key(ByteView encapsulation_key);

// ML-KEM.Encaps: checks the key, draws the 32-byte message from the operating system's random
// source and encapsulates. Errors: those of the key check.
base::Result<MlKem768Encapsulation> mlkem768_encapsulate(ByteView encapsulation_key);

// ML-KEM.Encaps_internal with the given 32-byte message (for known-answer tests and for callers
// that bring their own randomness); checks the key first.
base::Result<MlKem768Encapsulation> mlkem768_encapsulate_with_message(
    ByteView encapsulation_key, std::span<const std::uint8_t, 32> message);

// ML-KEM.Decaps with the input checks of FIPS 203 (7.3): ciphertext and key lengths and the
// hash of the embedded encapsulation key. A well-formed ciphertext that was altered or made for
// another key is not an error: implicit rejection gives a pseudo-random secret derived from z
// and the ciphertext. Errors (invalid_input): "ciphertext must be 1088 bytes, got N";
// "decapsulation key must be 2400 bytes, got N"; "decapsulation key hash check failed".
base::Result<MlKem768SharedSecret> mlkem768_decapsulate(ByteView decapsulation_key,
                                                        ByteView ciphertext);

}  // namespace varmello::crypto
