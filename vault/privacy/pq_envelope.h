#pragma once
// Hybrid post-quantum public-key encryption "mlkem768_x25519_blake3_chacha20": confidential as
// long as either ML-KEM-768 or X25519 holds. A 32-byte seed yields a `HybridPqKeypair`; sealing
// to its public half gives a `HybridPqEnvelope` (ML-KEM ciphertext, ephemeral X25519 key, nonce,
// ChaCha20-Poly1305 ciphertext, the associated data in clear and a BLAKE3 commitment), and a
// container blob frames one envelope as "QVPQV1", two zero bytes, a 32-bit little-endian length
// and the envelope's compact JSON. Stateless: no file or database access.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "crypto/mlkem768.h"
#include "crypto/secure_memory.h"
#include "crypto/x25519.h"

namespace varmello::vault {

inline constexpr std::string_view kHybridPqAlgorithm = "mlkem768_x25519_blake3_chacha20";
inline constexpr std::uint8_t kHybridPqEnvelopeVersion = 2;
inline constexpr std::string_view kVaultContainerMagic = "QVPQV1";
inline constexpr std::size_t kVaultContainerHeaderSize = 12;

// The public half: what other machines and modules seal to.
struct HybridPqPublicKeyDto {
  std::string alg{kHybridPqAlgorithm};
  std::string key_id;
  std::string mlkem768_ek_hex;
  std::string x25519_pk_hex;
};
VARMELLO_RECORD(HybridPqPublicKeyDto, JREQ(alg), JREQ(key_id), JREQ(mlkem768_ek_hex),
                JREQ(x25519_pk_hex));

// A key pair derived from a 32-byte seed, held only in memory; every key is wiped when dropped.
struct HybridPqKeypair {
  std::string key_id;  // "qvpq_" and 16 lower-case hex digits
  crypto::MlKem768EncapsulationKey mlkem_encaps_key{};
  crypto::MlKem768DecapsulationKey mlkem_decaps_key;
  crypto::X25519Secret x25519_secret;  // unclamped
  crypto::X25519PublicKey x25519_public{};

  HybridPqKeypair() = default;
  HybridPqKeypair(const HybridPqKeypair&) = default;
  HybridPqKeypair(HybridPqKeypair&&) = default;
  HybridPqKeypair& operator=(const HybridPqKeypair&) = default;
  HybridPqKeypair& operator=(HybridPqKeypair&&) = default;
  ~HybridPqKeypair();

  // Deterministic: the same seed always gives the same keys and key id.
  static HybridPqKeypair derive_from_seed(std::span<const std::uint8_t, 32> seed);
  HybridPqPublicKeyDto public_dto() const;
};

struct HybridPqEnvelope {
  std::uint8_t version = kHybridPqEnvelopeVersion;
  std::string alg{kHybridPqAlgorithm};
  std::string key_id;
  std::string aad;
  std::string mlkem768_ct_hex;
  std::string x25519_epk_hex;
  std::string nonce_hex;
  std::string ciphertext_hex;
  std::string payload_commitment_hex;  // plain BLAKE3 of the bytes ciphertext_hex encodes
};
VARMELLO_RECORD(HybridPqEnvelope, JREQ(version), JREQ(alg), JREQ(key_id), JREQ(aad),
                JREQ(mlkem768_ct_hex), JREQ(x25519_epk_hex), JREQ(nonce_hex), JREQ(ciphertext_hex),
                JREQ(payload_commitment_hex));

// BLAKE3 derive-key(hybrid key context, both shared secrets || ML-KEM ciphertext || ephemeral
// X25519 key || recipient's encapsulation key || recipient's X25519 key).
crypto::SecretArray<32> derive_hybrid_symmetric_key(crypto::ByteView mlkem_shared_secret,
                                                    crypto::ByteView x25519_shared_secret,
                                                    crypto::ByteView mlkem_ciphertext,
                                                    crypto::ByteView ephemeral_public_key,
                                                    crypto::ByteView recipient_encapsulation_key,
                                                    crypto::ByteView recipient_x25519_public_key);

// Seals `plaintext` to the recipient with fresh randomness; `aad` travels in clear and is bound.
base::Result<HybridPqEnvelope> seal_hybrid_pq_envelope(const HybridPqPublicKeyDto& recipient,
                                                       std::string_view aad,
                                                       crypto::ByteView plaintext);

// Opens an envelope whose `aad` equals the expected one. Every failure after the header checks,
// a wrong key and any altered byte included, is "Hybrid ML-KEM-768 + X25519 AEAD verification
// failed".
base::Result<crypto::SecretBuffer> open_hybrid_pq_envelope(const HybridPqKeypair& keypair,
                                                           crypto::ByteView aad,
                                                           const HybridPqEnvelope& envelope);

struct VaultContainerBlob {
  std::vector<std::uint8_t> blob;
  HybridPqEnvelope envelope;
};

// Seals to the keypair's own public half and frames the envelope as a container blob.
base::Result<VaultContainerBlob> encode_vault_container_blob(const HybridPqKeypair& keypair,
                                                             std::string_view aad,
                                                             crypto::ByteView plaintext);

// Checks the frame, reads the envelope from exactly the framed bytes and opens it.
base::Result<crypto::SecretBuffer> decode_vault_container_blob(const HybridPqKeypair& keypair,
                                                               crypto::ByteView aad,
                                                               crypto::ByteView blob);

}  // namespace varmello::vault
