/*
 * Turns a text into a pair of hex strings and back through an authenticated cipher. Sealing draws
 * the nonce itself and returns it for the caller to store; opening needs that nonce, the same key
 * and the unchanged ciphertext.
 */
#include "vault/sealed_text_internal.h"

#include <cstdint>
#include <vector>

#include "base/encoding.h"
#include "base/text.h"
#include "crypto/aead.h"
#include "crypto/random.h"
#include "crypto/secure_memory.h"

namespace varmello::vault {

base::Result<SealedText> seal_text(crypto::ByteView key, std::string_view plaintext,
                                   std::string_view failure_prefix) {
  // Reusing a nonce under one key would break ChaCha20-Poly1305, so each call draws its own.
  const auto nonce = crypto::random_array<crypto::kChaCha20Poly1305NonceSize>();
  auto sealed = crypto::chacha20poly1305_encrypt(key, nonce, crypto::byte_view(plaintext));
  if (!sealed) {
    return base::Error::internal(std::string(failure_prefix) + sealed.error().message());
  }
  return SealedText{base::hex_encode(nonce), base::hex_encode(*sealed)};
}

base::Result<std::string> open_sealed_text(crypto::ByteView key, std::string_view nonce_hex,
                                           std::string_view ciphertext_hex,
                                           const SealedTextFailures& failures) {
  // Input that is not hex ends here with the decoder's own error, outside the three texts in
  // `failures`.
  const std::vector<std::uint8_t> nonce = TRY(base::hex_decode(nonce_hex));
  const std::vector<std::uint8_t> ciphertext = TRY(base::hex_decode(ciphertext_hex));
  // Tested before the cipher runs: "abcd" is valid hex but only 2 bytes, and reports bad_nonce
  // rather than not_opened.
  if (nonce.size() != crypto::kChaCha20Poly1305NonceSize) {
    return base::Error::invalid(std::string(failures.bad_nonce));
  }
  auto opened = crypto::chacha20poly1305_decrypt(key, nonce, ciphertext);
  if (!opened) return base::Error::permission(std::string(failures.not_opened));
  std::string text(reinterpret_cast<const char*>(opened->data()), opened->size());
  if (!base::is_valid_utf8(text)) {
    crypto::secure_zero(text);
    return base::Error::invalid(std::string(failures.not_utf8))
        .with_cause(base::Error::invalid("invalid utf-8 sequence"));
  }
  return text;
}

}  // namespace varmello::vault
