/*
 * Derives a key-encryption key from a secret with Argon2id, and seals or opens the data key under
 * it with ChaCha20-Poly1305. The salt and the nonce have to be kept beside the ciphertext, since
 * opening it later needs the same values.
 */
#include "vault/key_wrap.h"

#include "crypto/aead.h"
#include "crypto/random.h"

namespace varmello::vault {

base::Result<SecretKey> derive_kek(std::string_view secret, crypto::ByteView salt) {
  SecretKey key;
  auto derived = crypto::argon2id(crypto::byte_view(secret), salt, kKekArgon2idParams, key.span());
  if (!derived) {
    return base::Error::internal("Argon2id key derivation failed: " + derived.error().message());
  }
  return key;
}

base::Result<WrappedDek> wrap_dek(const DataKey& dek, const SecretKey& kek) {
  WrappedDek wrapped;
  // ChaCha20-Poly1305 must not see one nonce twice under the same key, so each wrap draws a new
  // one.
  crypto::random_bytes(wrapped.nonce);
  auto sealed = crypto::chacha20poly1305_encrypt(kek.view(), wrapped.nonce, dek.view());
  if (!sealed) return base::Error::internal("DEK wrap failed: " + sealed.error().message());
  wrapped.ciphertext = std::move(*sealed);
  return wrapped;
}

base::Result<DataKey> unwrap_dek(crypto::ByteView ciphertext, crypto::ByteView nonce,
                                 const SecretKey& kek) {
  if (nonce.size() != kWrapNonceSize) return base::Error::invalid("Corrupt DEK nonce length");
  auto opened = crypto::chacha20poly1305_decrypt(kek.view(), nonce, ciphertext);
  if (!opened) return base::Error::invalid("Failed to unwrap DEK");
  // A matching tag says nothing about length, so it is checked before the copy.
  if (opened->size() != DataKey::size()) {
    return base::Error::invalid("Corrupt unwrapped DEK length");
  }
  return DataKey::copy_of(opened->view());
}

}  // namespace varmello::vault
