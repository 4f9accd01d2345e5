#pragma once
// The key derivation and the wrapping of the data key: Argon2id (version 1.3, 19,456 KiB,
// 2 passes, 1 lane, 32 bytes) turns a secret text and a salt into a key-encryption key, and
// ChaCha20-Poly1305 (no associated data) seals the 32-byte data key under it.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/argon2id.h"
#include "crypto/bytes.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

inline constexpr crypto::Argon2idParams kKekArgon2idParams{
    .memory_kib = 19'456, .passes = 2, .lanes = 1};
inline constexpr std::size_t kKekSaltSize = 16;
inline constexpr std::size_t kWrapNonceSize = 12;
inline constexpr std::size_t kWrappedDekSize = 48;

struct WrappedDek {
  std::array<std::uint8_t, kWrapNonceSize> nonce;
  std::vector<std::uint8_t> ciphertext;  // 32 bytes of ciphertext and the 16-byte tag
};

// The key-encryption key of `secret` (its UTF-8 bytes as given) and `salt`. Failure: "Argon2id
// key derivation failed: " and the algorithm's error.
base::Result<SecretKey> derive_kek(std::string_view secret, crypto::ByteView salt);

// Seals `dek` under `kek` with a fresh random nonce. Failure: "DEK wrap failed: " and the
// cipher's error.
base::Result<WrappedDek> wrap_dek(const DataKey& dek, const SecretKey& kek);

// Opens a wrapped data key. Failures: "Failed to unwrap DEK" (wrong key or altered bytes),
// "Corrupt unwrapped DEK length" (a plaintext of another length than 32 bytes), "Corrupt DEK
// nonce length" (a nonce of another length than 12 bytes).
base::Result<DataKey> unwrap_dek(crypto::ByteView ciphertext, crypto::ByteView nonce,
                                 const SecretKey& kek);

}  // namespace varmello::vault
