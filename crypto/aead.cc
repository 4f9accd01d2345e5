/*
 * Seals and opens messages with libsodium's IETF ChaCha20-Poly1305. Both directions make the
 * library ready, check the key and nonce lengths, size the output from the fixed tag length and
 * finally cut it to the count libsodium reports.
 */
#include "crypto/aead.h"

#include <sodium.h>

#include <string>

#include "crypto/sodium_internal.h"

namespace varmello::crypto {
namespace {

// Ties the public constants to libsodium's own, so a mismatch stops the build instead of giving
// wrong buffer sizes.
static_assert(kChaCha20Poly1305KeySize == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(kChaCha20Poly1305NonceSize == crypto_aead_chacha20poly1305_ietf_NPUBBYTES);
static_assert(kChaCha20Poly1305TagSize == crypto_aead_chacha20poly1305_ietf_ABYTES);

// libsodium takes the key and nonce as bare pointers, so a short one would be read past its end.
// The key is checked first and is the one reported when both are wrong.
base::Result<void> check_sizes(ByteView key, ByteView nonce) {
  if (key.size() != kChaCha20Poly1305KeySize) {
    return base::Error::invalid("key must be 32 bytes, got " + std::to_string(key.size()));
  }
  if (nonce.size() != kChaCha20Poly1305NonceSize) {
    return base::Error::invalid("nonce must be 12 bytes, got " + std::to_string(nonce.size()));
  }
  return base::ok();
}

}  // namespace

base::Result<std::vector<uint8_t>> chacha20poly1305_encrypt(ByteView key, ByteView nonce,
                                                            ByteView plaintext,
                                                            ByteView associated_data) {
  ensure_sodium_ready();
  TRY(check_sizes(key, nonce));
  // libsodium aborts the process on a longer message; this turns that into an Error.
  if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return base::Error::invalid("plaintext too long");
  }
  std::vector<uint8_t> out(plaintext.size() + kChaCha20Poly1305TagSize);
  unsigned long long written = 0;
  const int rc = crypto_aead_chacha20poly1305_ietf_encrypt(
      out.data(), &written, plaintext.data(), plaintext.size(), associated_data.data(),
      associated_data.size(), nullptr, nonce.data(), key.data());
  if (rc != 0) return base::Error::internal("encryption failed");
  out.resize(written);
  return out;
}

base::Result<SecretBuffer> chacha20poly1305_decrypt(ByteView key, ByteView nonce,
                                                    ByteView ciphertext, ByteView associated_data) {
  ensure_sodium_ready();
  TRY(check_sizes(key, nonce));
  // Without this check the subtraction below would wrap round to a huge size.
  if (ciphertext.size() < kChaCha20Poly1305TagSize) {
    return base::Error::invalid("ciphertext is shorter than the tag");
  }
  SecretBuffer out(ciphertext.size() - kChaCha20Poly1305TagSize);
  unsigned long long written = 0;
  const int rc = crypto_aead_chacha20poly1305_ietf_decrypt(
      out.data(), &written, nullptr, ciphertext.data(), ciphertext.size(), associated_data.data(),
      associated_data.size(), nonce.data(), key.data());
  // One message covers every cause, because a failed tag does not tell which input was wrong.
  if (rc != 0) return base::Error::invalid("authentication failed");
  out.truncate(written);
  return out;
}

}  // namespace varmello::crypto
