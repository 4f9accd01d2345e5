#include "vault/privacy/device_keys.h"

#include "base/encoding.h"
#include "crypto/blake3.h"
#include "vault/labels.h"

namespace varmello::vault {

base::Result<DeviceX25519Keypair> device_x25519_keypair(VaultManager& vault) {
  DataKey data_key = TRY(vault.current_dek());
  DeviceX25519Keypair pair;
  pair.secret =
      crypto::X25519Secret(crypto::blake3_derive_key(kDeviceX25519Context, data_key.view()));
  data_key.wipe();
  crypto::X25519PublicKey public_key = crypto::x25519_public_key(pair.secret);
  pair.public_key_hex = base::hex_encode(public_key);
  pair.key_id = "x25519_" + base::hex_encode(crypto::blake3(public_key)).substr(0, 16);
  return pair;
}

base::Result<HybridPqKeypair> device_hybrid_pq_keypair(VaultManager& vault) {
  DataKey data_key = TRY(vault.current_dek());
  return HybridPqKeypair::derive_from_seed(data_key.span());
}

base::Result<HybridPqPublicKeyDto> device_hybrid_pq_public_key(VaultManager& vault) {
  HybridPqKeypair pair = TRY(device_hybrid_pq_keypair(vault));
  return pair.public_dto();
}

}  // namespace varmello::vault
