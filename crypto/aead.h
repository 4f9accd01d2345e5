#pragma once
// ChaCha20-Poly1305 authenticated encryption, IETF form (RFC 8439): 32-byte key, 12-byte nonce,
// the 16-byte tag appended to the ciphertext. libsodium underneath.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "crypto/bytes.h"
#include "crypto/secure_memory.h"

namespace varmello::crypto {

inline constexpr std::size_t kChaCha20Poly1305KeySize = 32;
inline constexpr std::size_t kChaCha20Poly1305NonceSize = 12;
inline constexpr std::size_t kChaCha20Poly1305TagSize = 16;

// The ciphertext of `plaintext` followed by the tag. Errors: a key or nonce of the wrong length
// ("key must be 32 bytes, got N", "nonce must be 12 bytes, got N").
base::Result<std::vector<uint8_t>> chacha20poly1305_encrypt(ByteView key, ByteView nonce,
                                                            ByteView plaintext,
                                                            ByteView associated_data = {});

// The plaintext of `ciphertext` (encrypted bytes and tag). Errors: the length errors above,
// "ciphertext is shorter than the tag", and "authentication failed" for a wrong key, nonce,
// associated data or an altered ciphertext (nothing of the plaintext is returned then).
base::Result<SecretBuffer> chacha20poly1305_decrypt(ByteView key, ByteView nonce,
                                                    ByteView ciphertext,
                                                    ByteView associated_data = {});

}  // namespace varmello::crypto
