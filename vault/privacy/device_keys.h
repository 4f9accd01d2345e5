#pragma once
// The device's key pairs, derived from the data key on every call and never stored: an X25519
// key (its id is shown by the network mesh view) and the hybrid post-quantum key pair that
// sealed containers and job inputs are sealed to. Both fail while the vault is locked.

#include <string>

#include "base/result.h"
#include "crypto/x25519.h"
#include "vault/privacy/pq_envelope.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

struct DeviceX25519Keypair {
  crypto::X25519Secret secret;  // BLAKE3 derive-key(device X25519 context, data key)
  std::string public_key_hex;
  std::string key_id;  // "x25519_" and 16 lower-case hex digits of BLAKE3(public key)
};

base::Result<DeviceX25519Keypair> device_x25519_keypair(VaultManager& vault);

// `HybridPqKeypair::derive_from_seed` of the data key.
base::Result<HybridPqKeypair> device_hybrid_pq_keypair(VaultManager& vault);

base::Result<HybridPqPublicKeyDto> device_hybrid_pq_public_key(VaultManager& vault);

}  // namespace varmello::vault
