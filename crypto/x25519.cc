#include "crypto/x25519.h"

#include <sodium.h>

#include "crypto/sodium_internal.h"

namespace varmello::crypto {

X25519PublicKey x25519_public_key(const X25519Secret& secret) {
  ensure_sodium_ready();
  X25519PublicKey public_key;
  // Fails only for a secret that clamps to zero, which clamping makes impossible.
  (void)crypto_scalarmult_base(public_key.data(), secret.data());
  return public_key;
}

base::Result<X25519SharedSecret> x25519_shared_secret(const X25519Secret& secret,
                                                      const X25519PublicKey& peer) {
  ensure_sodium_ready();
  X25519SharedSecret shared;
  // libsodium reports an all-zero result (a low-order peer point) as failure.
  if (crypto_scalarmult(shared.data(), secret.data(), peer.data()) != 0) {
    shared.wipe();
    return base::Error::invalid("X25519 shared secret is zero (low-order point)");
  }
  return shared;
}

}  // namespace varmello::crypto
