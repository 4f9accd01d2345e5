#pragma once
// Texts sealed with ChaCha20-Poly1305 under a 32-byte key and stored as a hex nonce beside a hex
// ciphertext: the secret store (data key) and the device-sealed module secrets (device key)
// keep their rows this way, each with failure texts of its own.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "crypto/bytes.h"

namespace varmello::vault {

struct SealedText {
  std::string nonce_hex;
  std::string ciphertext_hex;
};
VARMELLO_RECORD(SealedText, JREQ(nonce_hex), JREQ(ciphertext_hex));

// Seals `plaintext` under `key` with a fresh random nonce. Failure: `failure_prefix` and the
// cipher's error.
base::Result<SealedText> seal_text(crypto::ByteView key, std::string_view plaintext,
                                   std::string_view failure_prefix);

// What a failed opening reports: a nonce of the wrong length, a wrong key or altered bytes, and
// a plaintext that is not UTF-8 (its cause is "invalid utf-8 sequence").
struct SealedTextFailures {
  std::string_view bad_nonce;
  std::string_view not_opened;
  std::string_view not_utf8;
};

// Opens a sealed text; the plaintext of a failed UTF-8 check is wiped before it is dropped.
base::Result<std::string> open_sealed_text(crypto::ByteView key, std::string_view nonce_hex,
                                           std::string_view ciphertext_hex,
                                           const SealedTextFailures& failures);

}  // namespace varmello::vault
