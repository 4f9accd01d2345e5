/*
 * Derives key pairs from a seed, seals bytes to a public half, opens them again and frames an
 * envelope as a binary container. Sealing and opening each obtain one ML-KEM and one X25519 shared
 * secret and pass them with the public values to derive_hybrid_symmetric_key, whose result is the
 * ChaCha20-Poly1305 key. Both sides must supply the same bytes in the same order, or the tag does
 * not verify. The container functions wrap these two with a 12-byte header and JSON.
 */
#include "vault/privacy/pq_envelope.h"

#include <algorithm>
#include <limits>

#include "base/encoding.h"
#include "crypto/aead.h"
#include "crypto/blake3.h"
#include "crypto/random.h"
#include "vault/labels.h"

namespace varmello::vault {
namespace {

using Key32 = crypto::SecretArray<32>;

Key32 derive(std::string_view context, crypto::ByteView material) {
  return Key32(crypto::blake3_derive_key(context, material));
}

// Hashes a fixed prefix and both public keys, then keeps 16 hex digits, the first 8 bytes of the
// hash. Changing the prefix, the order of the updates or the cut gives existing seeds a new id.
std::string key_id_of(const crypto::MlKem768EncapsulationKey& encapsulation_key,
                      const crypto::X25519PublicKey& x25519_public) {
  crypto::Blake3Hasher hasher;
  hasher.update(kPqKeyIdPrefix).update(encapsulation_key).update(x25519_public);
  return "qvpq_" + base::hex_encode(hasher.finalize()).substr(0, 16);
}

// Hex fields of a fixed size: "Invalid <field>" (decoder's error as cause), then "<field> must
// be N bytes".
base::Result<std::vector<std::uint8_t>> decode_field(std::string_view field, std::string_view hex,
                                                     std::size_t expected_size,
                                                     std::string_view size_message) {
  // Bad hex is reported before a bad size, so an odd digit count gives the Invalid text, while
  // 2174 digits for a 1088-byte field decode to 1087 bytes and give the size text.
  auto bytes = base::hex_decode(hex);
  if (!bytes) {
    return base::Error::invalid("Invalid " + std::string(field)).with_cause(bytes.error());
  }
  // A size of 0 turns the length check off; the AEAD ciphertext needs this because its length
  // follows the plaintext.
  if (expected_size != 0 && bytes->size() != expected_size) {
    return base::Error::invalid(std::string(size_message));
  }
  return std::move(*bytes);
}

// A short input leaves zeros at the end and a long one is cut, without any error, so callers check
// the size first through decode_field.
template <std::size_t N>
std::array<std::uint8_t, N> to_array(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

base::Error verification_failed() {
  return base::Error::permission("Hybrid ML-KEM-768 + X25519 AEAD verification failed");
}

}  // namespace

HybridPqKeypair::~HybridPqKeypair() { crypto::secure_zero(mlkem_encaps_key); }

HybridPqKeypair HybridPqKeypair::derive_from_seed(std::span<const std::uint8_t, 32> seed) {
  // Different contexts turn the one seed into separate values for the two ML-KEM key generation
  // seeds and the X25519 secret. Altering a context string changes the derived keys, and envelopes
  // sealed to the former ones would no longer open.
  Key32 d = derive(kPqDSeedContext, seed);
  Key32 z = derive(kPqZSeedContext, seed);
  crypto::MlKem768KeyPair mlkem = crypto::mlkem768_generate_key_pair(d.span(), z.span());
  HybridPqKeypair pair;
  pair.mlkem_encaps_key = mlkem.encapsulation_key;
  pair.mlkem_decaps_key = std::move(mlkem.decapsulation_key);
  crypto::secure_zero(mlkem.encapsulation_key);
  pair.x25519_secret = derive(kPqX25519SecretContext, seed);
  pair.x25519_public = crypto::x25519_public_key(pair.x25519_secret);
  pair.key_id = key_id_of(pair.mlkem_encaps_key, pair.x25519_public);
  return pair;
}

HybridPqPublicKeyDto HybridPqKeypair::public_dto() const {
  HybridPqPublicKeyDto dto;
  dto.key_id = key_id;
  dto.mlkem768_ek_hex = base::hex_encode(mlkem_encaps_key);
  dto.x25519_pk_hex = base::hex_encode(x25519_public);
  return dto;
}

crypto::SecretArray<32> derive_hybrid_symmetric_key(crypto::ByteView mlkem_shared_secret,
                                                    crypto::ByteView x25519_shared_secret,
                                                    crypto::ByteView mlkem_ciphertext,
                                                    crypto::ByteView ephemeral_public_key,
                                                    crypto::ByteView recipient_encapsulation_key,
                                                    crypto::ByteView recipient_x25519_public_key) {
  // One buffer of the exact total size takes the parts back to back: 32 + 32 + 1088 + 32 + 1184 +
  // 32 = 2400 bytes when sealing or opening. No lengths are written between them, so the layout
  // relies on each part having a fixed size.
  crypto::SecretBuffer buffer(mlkem_shared_secret.size() + x25519_shared_secret.size() +
                              mlkem_ciphertext.size() + ephemeral_public_key.size() +
                              recipient_encapsulation_key.size() +
                              recipient_x25519_public_key.size());
  std::uint8_t* at = buffer.data();
  // The order is part of the format: swapping two parts yields another key and makes stored
  // envelopes unreadable. With the ciphertext and public keys included, the key depends on the
  // exact bytes exchanged, not just on the shared secrets.
  for (crypto::ByteView part :
       {mlkem_shared_secret, x25519_shared_secret, mlkem_ciphertext, ephemeral_public_key,
        recipient_encapsulation_key, recipient_x25519_public_key}) {
    at = std::copy(part.begin(), part.end(), at);
  }
  return derive(kPqHybridKeyContext, buffer.view());
}

base::Result<HybridPqEnvelope> seal_hybrid_pq_envelope(const HybridPqPublicKeyDto& recipient,
                                                       std::string_view aad,
                                                       crypto::ByteView plaintext) {
  std::vector<std::uint8_t> encapsulation_key = TRY(
      decode_field("mlkem768_ek_hex", recipient.mlkem768_ek_hex,
                   crypto::kMlKem768EncapsulationKeySize, "mlkem768_ek_hex must be 1184 bytes"));
  // The right size does not make a key valid: ML-KEM also requires each coefficient to be below
  // 3329, so a key of 1184 bytes can still be refused here.
  if (auto checked = crypto::mlkem768_check_encapsulation_key(encapsulation_key); !checked) {
    return base::Error::invalid("Invalid ML-KEM-768 encapsulation key: " +
                                checked.error().message());
  }
  auto x25519_public = to_array<32>(TRY(decode_field("x25519_pk_hex", recipient.x25519_pk_hex, 32,
                                                     "x25519_pk_hex must be 32 bytes")));

  auto encapsulated = crypto::mlkem768_encapsulate(encapsulation_key);
  if (!encapsulated) {
    return base::Error::internal("ML-KEM-768 encapsulation failed: " +
                                 encapsulated.error().message());
  }
  crypto::X25519Secret ephemeral_secret;
  crypto::random_bytes(ephemeral_secret.span());
  crypto::X25519PublicKey ephemeral_public = crypto::x25519_public_key(ephemeral_secret);
  auto x25519_shared = crypto::x25519_shared_secret(ephemeral_secret, x25519_public);
  // Wiped before the result is tested, so the low-order error return does not skip it.
  ephemeral_secret.wipe();
  if (!x25519_shared) {
    return base::Error::invalid("Invalid X25519 recipient public key (low-order point rejected)");
  }
  Key32 key = derive_hybrid_symmetric_key(encapsulated->shared_secret.view(), x25519_shared->view(),
                                          encapsulated->ciphertext, ephemeral_public,
                                          encapsulation_key, x25519_public);
  // The nonce is random and travels in the envelope; the key is new for each call too, since
  // encapsulation and the ephemeral secret are random.
  const auto nonce = crypto::random_array<crypto::kChaCha20Poly1305NonceSize>();
  auto sealed =
      crypto::chacha20poly1305_encrypt(key.view(), nonce, plaintext, crypto::byte_view(aad));
  if (!sealed) return base::Error::internal("Hybrid PQ AEAD encryption failed");

  HybridPqEnvelope envelope;
  envelope.key_id = recipient.key_id;
  envelope.aad = std::string(aad);
  envelope.mlkem768_ct_hex = base::hex_encode(encapsulated->ciphertext);
  envelope.x25519_epk_hex = base::hex_encode(ephemeral_public);
  envelope.nonce_hex = base::hex_encode(nonce);
  envelope.ciphertext_hex = base::hex_encode(*sealed);
  envelope.payload_commitment_hex = base::hex_encode(crypto::blake3(*sealed));
  return envelope;
}

base::Result<crypto::SecretBuffer> open_hybrid_pq_envelope(const HybridPqKeypair& keypair,
                                                           crypto::ByteView aad,
                                                           const HybridPqEnvelope& envelope) {
  if (envelope.version != kHybridPqEnvelopeVersion) {
    return base::Error::invalid("Unsupported hybrid PQ envelope version: " +
                                std::to_string(envelope.version));
  }
  if (envelope.alg != kHybridPqAlgorithm) {
    return base::Error::invalid("Unsupported hybrid PQ algorithm: " + envelope.alg);
  }
  // The four-iterator form also compares lengths, so a mere prefix does not match. The cast
  // matters where char is signed: byte 0xC3 would be -61 as a char and never equal 195.
  if (!std::equal(aad.begin(), aad.end(), envelope.aad.begin(), envelope.aad.end(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return base::Error::invalid("Hybrid PQ envelope AAD mismatch");
  }
  crypto::SecretBuffer ciphertext(
      TRY(decode_field("mlkem768_ct_hex", envelope.mlkem768_ct_hex, crypto::kMlKem768CiphertextSize,
                       "mlkem768_ct_hex must be 1088 bytes")));
  // ML-KEM decapsulation does not report an altered ciphertext of the right size: it returns a
  // different pseudorandom secret, so the damage shows only when the tag is checked below.
  auto mlkem_shared =
      crypto::mlkem768_decapsulate(keypair.mlkem_decaps_key.view(), ciphertext.view());
  if (!mlkem_shared) {
    return base::Error::internal("ML-KEM-768 decapsulation failed: " +
                                 mlkem_shared.error().message());
  }
  auto ephemeral_public = to_array<32>(TRY(decode_field("x25519_epk_hex", envelope.x25519_epk_hex,
                                                        32, "x25519_epk_hex must be 32 bytes")));
  auto x25519_shared = crypto::x25519_shared_secret(keypair.x25519_secret, ephemeral_public);
  if (!x25519_shared) {
    return base::Error::invalid("Invalid X25519 ephemeral public key (low-order point rejected)");
  }
  // The keypair's own public keys go in where sealing used those of the recipient DTO, so an
  // envelope sealed to another key pair gets a different key here.
  Key32 key = derive_hybrid_symmetric_key(mlkem_shared->view(), x25519_shared->view(),
                                          ciphertext.view(), ephemeral_public,
                                          keypair.mlkem_encaps_key, keypair.x25519_public);
  std::vector<std::uint8_t> nonce =
      TRY(decode_field("nonce_hex", envelope.nonce_hex, 12, "nonce_hex must be 12 bytes"));
  std::vector<std::uint8_t> sealed =
      TRY(decode_field("ciphertext_hex", envelope.ciphertext_hex, 0, ""));
  auto opened = crypto::chacha20poly1305_decrypt(key.view(), nonce, sealed, aad);
  if (!opened) return verification_failed();
  return std::move(*opened);
}

base::Result<VaultContainerBlob> encode_vault_container_blob(const HybridPqKeypair& keypair,
                                                             std::string_view aad,
                                                             crypto::ByteView plaintext) {
  VaultContainerBlob result;
  result.envelope = TRY(seal_hybrid_pq_envelope(keypair.public_dto(), aad, plaintext));
  std::string json = base::json::to_json(result.envelope);
  // The length field has 32 bits, so a larger JSON must be refused before the cast below would cut
  // its size.
  if (json.size() > std::numeric_limits<std::uint32_t>::max()) {
    return base::Error::invalid("Container envelope too large")
        .with_cause(base::Error::invalid("out of range integral type conversion attempted"));
  }
  const auto length = static_cast<std::uint32_t>(json.size());
  result.blob.reserve(kVaultContainerHeaderSize + json.size());
  result.blob.insert(result.blob.end(), kVaultContainerMagic.begin(), kVaultContainerMagic.end());
  result.blob.insert(result.blob.end(), {0, 0});
  // Lowest byte first whatever the host's byte order: a length of 300 is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) {
    result.blob.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  result.blob.insert(result.blob.end(), json.begin(), json.end());
  return result;
}

base::Result<crypto::SecretBuffer> decode_vault_container_blob(const HybridPqKeypair& keypair,
                                                               crypto::ByteView aad,
                                                               crypto::ByteView blob) {
  // The size test must stay first: through the short-circuiting && it keeps the magic comparison
  // and the reads of bytes 6 and 7 in bounds, and later the length bytes 8 to 11.
  bool header_ok =
      blob.size() >= kVaultContainerHeaderSize &&
      std::equal(kVaultContainerMagic.begin(), kVaultContainerMagic.end(), blob.begin()) &&
      blob[6] == 0 && blob[7] == 0;
  if (!header_ok) {
    return base::Error::invalid("Invalid encrypted vault container header (expected QVPQV1)");
  }
  // Held in 64 bits so that adding 12 to the largest length, 4294967295, cannot wrap.
  std::uint64_t length = 0;
  for (int i = 0; i < 4; ++i) length |= std::uint64_t{blob[8 + i]} << (8 * i);
  // Only a blob that is too short is refused; bytes after the framed length are ignored.
  if (kVaultContainerHeaderSize + length > blob.size()) {
    return base::Error::invalid("Truncated encrypted vault container payload");
  }
  std::string_view json(reinterpret_cast<const char*>(blob.data() + kVaultContainerHeaderSize),
                        length);
  auto envelope = base::json::read_json<HybridPqEnvelope>(json);
  // The outer text stays constant, and the reader's own message, such as one about a missing
  // field, is kept as the cause.
  if (!envelope) {
    return base::Error::invalid("Corrupt vault container JSON envelope")
        .with_cause(base::Error::invalid(envelope.error().message()));
  }
  return open_hybrid_pq_envelope(keypair, aad, *envelope);
}

}  // namespace varmello::vault
