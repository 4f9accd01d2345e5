/*
 * Wraps libsodium's Ed25519 calls so that callers keep only the 32-byte seed. Signing and
 * computing a public key each expand the seed into a short-lived KeyPair, whose secret half is
 * wiped when it goes out of scope. Deriving, verifying and checking a key first make sure that
 * libsodium is initialised.
 */
#include "crypto/ed25519.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "crypto/random.h"

namespace varmello::crypto {
namespace {

// sodium_init() before the first signature operation; without it libsodium picks its
// implementations lazily and not thread-safely. Failing here means no usable randomness.
void ensure_sodium_for_signing() {
  // A local static is initialised once even if several threads arrive together. sodium_init()
  // returns 1 when the library was already set up, so only a negative result is fatal.
  static const bool initialised = [] {
    if (sodium_init() < 0) {
      std::fputs("fatal: libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)initialised;
}

struct KeyPair {
  Ed25519PublicKey public_key;
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key;

  // Unlike a plain memset before the end of an object's life, sodium_memzero is not optimised
  // away.
  ~KeyPair() { sodium_memzero(secret_key.data(), secret_key.size()); }
};

void derive(const Ed25519Seed& seed, KeyPair& pair) {
  ensure_sodium_for_signing();
  crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data());
}

}  // namespace

Ed25519Seed ed25519_generate_seed() { return random_array<kEd25519SeedSize>(); }

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed) {
  KeyPair pair;
  derive(seed, pair);
  return pair.public_key;
}

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, ByteView message) {
  KeyPair pair;
  derive(seed, pair);
  Ed25519Signature signature;
  // The signature length is not asked for (nullptr), as it is fixed at 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       pair.secret_key.data());
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, ByteView message,
                    const Ed25519Signature& signature) {
  ensure_sodium_for_signing();
  if (!ed25519_is_valid_public_key(public_key)) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

bool ed25519_is_valid_public_key(const Ed25519PublicKey& public_key) {
  ensure_sodium_for_signing();
  return crypto_core_ed25519_is_valid_point(public_key.data()) == 1;
}

}  // namespace varmello::crypto
