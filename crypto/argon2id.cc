/*
 * Derives a hash from a password and salt with libsodium's Argon2id, after checking each parameter
 * so that a caller learns which one is wrong.
 */
#include "crypto/argon2id.h"

#include <sodium.h>

#include <string>

#include "crypto/sodium_internal.h"

namespace varmello::crypto {

base::Result<void> argon2id(ByteView password, ByteView salt, const Argon2idParams& params,
                            std::span<uint8_t> out) {
  ensure_sodium_ready();
  // libsodium is given only the salt's pointer and reads a fixed 16 bytes from it.
  if (salt.size() != crypto_pwhash_argon2id_SALTBYTES) {
    return base::Error::invalid("salt must be " + std::to_string(crypto_pwhash_argon2id_SALTBYTES) +
                                " bytes, got " + std::to_string(salt.size()));
  }
  // The call below has no lane argument, so another value could not be honoured and would give a
  // different hash than the caller asked for.
  if (params.lanes != 1) {
    return base::Error::invalid("only one lane is supported, got " + std::to_string(params.lanes));
  }
  if (out.size() < crypto_pwhash_argon2id_BYTES_MIN) {
    return base::Error::invalid("output must be at least " +
                                std::to_string(crypto_pwhash_argon2id_BYTES_MIN) + " bytes");
  }
  if (params.passes < crypto_pwhash_argon2id_OPSLIMIT_MIN) {
    return base::Error::invalid("at least one pass is needed");
  }
  // Widened before multiplying: in 32 bits, 4,194,304 KiB times 1024 would wrap to 0.
  const std::size_t memory_bytes = static_cast<std::size_t>(params.memory_kib) * 1024;
  if (memory_bytes < crypto_pwhash_argon2id_MEMLIMIT_MIN) {
    return base::Error::invalid("memory must be at least " +
                                std::to_string(crypto_pwhash_argon2id_MEMLIMIT_MIN / 1024) +
                                " KiB");
  }
  const int rc = crypto_pwhash_argon2id(
      out.data(), out.size(), reinterpret_cast<const char*>(password.data()), password.size(),
      salt.data(), params.passes, memory_bytes, crypto_pwhash_ALG_ARGON2ID13);
  if (rc != 0) {
    // A failed computation leaves zeros in the output; the parameter errors above leave it
    // untouched.
    sodium_memzero(out.data(), out.size());
    return base::Error::internal("not enough memory for the Argon2id computation");
  }
  return base::ok();
}

}  // namespace varmello::crypto
