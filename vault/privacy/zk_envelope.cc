/*
 * Seals and opens cloud data with ChaCha20-Poly1305, as a JSON envelope with hex fields or as a
 * binary blob. Sealing takes one base key, derives a working key for the format, draws a fresh
 * nonce and binds the caller's label as associated data. Opening checks the format first and then
 * decrypts: account data is tried with each candidate key in turn, data-key envelopes with the one
 * data key. The label given when opening must equal the one used for sealing, or the tag check
 * fails.
 */
#include "vault/privacy/zk_envelope.h"

#include <array>

#include "base/encoding.h"
#include "crypto/aead.h"
#include "crypto/blake3.h"
#include "crypto/random.h"
#include "vault/labels.h"
#include "vault/privacy/cloud_keys.h"

namespace varmello::vault {
namespace {

constexpr std::array<std::uint8_t, kZkBlobHeaderSize> kBlobHeader = {'Q', 'V',  'Z',
                                                                     'K', 0x31, 0x00};

// Tells the user, in Hungarian, that a custom sync password protects the snapshot and to enter the
// same one in the settings. It is returned whenever no candidate key opens the envelope, so
// altered data and a lack of keys give it too.
constexpr std::string_view kSnapshotProtectedMessage =
    "A felh\u0151-pillanatk\u00e9p egyedi Zero-Knowledge szinkron-jelsz\u00f3val van v\u00e9dve. "
    "Add meg ugyanazt a szinkron-jelsz\u00f3t a Be\u00e1ll\u00edt\u00e1sokban!";
constexpr std::string_view kFileProtectedMessage =
    "Ezt a felh\u0151 f\u00e1jlt egyedi Zero-Knowledge szinkron-jelsz\u00f3 v\u00e9di. Add meg "
    "ugyanazt a szinkron-jelsz\u00f3t a Be\u00e1ll\u00edt\u00e1sokban!";

// The context separates the formats: envelopes and blobs pass different ones, so one base key
// gives them unrelated working keys. Sealing and opening must use the same context, and changing
// one makes data already sealed under it unreadable.
SecretKey working_key(std::string_view context, const SecretKey& base_key) {
  return SecretKey(crypto::blake3_derive_key(context, base_key.view()));
}

// Shared by the account and data-key envelopes, which differ here just in base key and error
// prefix. The version and alg fields keep their defaults from the struct.
base::Result<ZkCloudEnvelope> seal_with(const SecretKey& base_key, std::string_view label,
                                        std::string_view plaintext,
                                        std::string_view failure_prefix) {
  SecretKey key = working_key(kZkEnvelopeKeyContext, base_key);
  // The working key is the same for each envelope sealed from one base key, so the nonce has to
  // differ each time; repeating one under the same key would break the cipher's secrecy and its
  // tag.
  const auto nonce = crypto::random_array<crypto::kChaCha20Poly1305NonceSize>();
  auto sealed = crypto::chacha20poly1305_encrypt(key.view(), nonce, crypto::byte_view(plaintext),
                                                 crypto::byte_view(label));
  if (!sealed) return base::Error::internal(std::string(failure_prefix) + sealed.error().message());
  ZkCloudEnvelope envelope;
  envelope.aad = std::string(label);
  envelope.nonce_hex = base::hex_encode(nonce);
  envelope.ciphertext_hex = base::hex_encode(*sealed);
  return envelope;
}

// Steps 1 and 2 of every opening: the version, then the label; no key is tried before them.
base::Result<void> check_envelope_header(const ZkCloudEnvelope& envelope, std::string_view label) {
  if (envelope.version != kZkEnvelopeVersion) {
    return base::Error::invalid("Unsupported Zero-Knowledge envelope version: " +
                                std::to_string(envelope.version));
  }
  // The stored label is compared to give a clear message. Decryption uses the caller's label, not
  // this field, so editing the field to match another label still ends in a failed tag.
  if (envelope.aad != label) {
    return base::Error::invalid("Zero-Knowledge envelope AAD mismatch (expected '" +
                                std::string(label) + "', got '" + envelope.aad + "')");
  }
  return base::ok();
}

// Raw bytes of the two hex fields. The nonce has exactly the cipher's length; the ciphertext still
// carries its tag, and its length has not been checked.
struct DecodedEnvelope {
  std::vector<std::uint8_t> nonce;
  std::vector<std::uint8_t> ciphertext;
};

base::Result<DecodedEnvelope> decode_envelope(const ZkCloudEnvelope& envelope) {
  DecodedEnvelope decoded;
  auto nonce = base::hex_decode(envelope.nonce_hex);
  if (!nonce) return base::Error::invalid("Corrupt ZK envelope nonce").with_cause(nonce.error());
  // The cipher needs 12 bytes, which is 24 hex digits; 22 digits decode well but give 11 bytes and
  // stop here.
  if (nonce->size() != crypto::kChaCha20Poly1305NonceSize) {
    return base::Error::invalid("Invalid ZK envelope nonce length");
  }
  auto ciphertext = base::hex_decode(envelope.ciphertext_hex);
  if (!ciphertext) {
    return base::Error::invalid("Corrupt ZK envelope ciphertext").with_cause(ciphertext.error());
  }
  decoded.nonce = std::move(*nonce);
  decoded.ciphertext = std::move(*ciphertext);
  return decoded;
}

}  // namespace

bool is_zk_cloud_blob(crypto::ByteView bytes) {
  // The size test must come first, since the comparison reads six bytes without checking where the
  // input ends.
  return bytes.size() >= kZkBlobHeaderSize &&
         std::equal(kBlobHeader.begin(), kBlobHeader.end(), bytes.begin());
}

base::Error corrupt_decrypted_zk_json(std::string reader_message) {
  return base::Error::invalid("Corrupt decrypted ZK JSON payload")
      .with_cause(base::Error::invalid(std::move(reader_message)));
}

base::Result<ZkCloudEnvelope> seal_cloud_json_text_for_account(VaultManager& vault,
                                                               std::string_view account_id,
                                                               std::string_view label,
                                                               std::string_view plaintext) {
  // Fails here, before anything is encrypted, when the account has no usable key.
  SecretKey base_key = TRY(primary_cloud_key_for_account(vault, account_id));
  return seal_with(base_key, label, plaintext, "Cloud E2E JSON encryption failed: ");
}

base::Result<crypto::SecretBuffer> open_cloud_json_text_for_account(
    VaultManager& vault, std::string_view account_id, std::string_view label,
    const ZkCloudEnvelope& envelope) {
  TRY(check_envelope_header(envelope, label));
  DecodedEnvelope decoded = TRY(decode_envelope(envelope));
  // The tag makes a wrong key fail instead of yielding garbage, so a failure just moves on to the
  // next candidate. This lets data sealed under an earlier key open after the primary key has
  // changed. With no candidates the loop is skipped and the same message is returned.
  for (const SecretKey& base_key : candidate_cloud_keys_for_account(vault, account_id)) {
    SecretKey key = working_key(kZkEnvelopeKeyContext, base_key);
    auto opened = crypto::chacha20poly1305_decrypt(key.view(), decoded.nonce, decoded.ciphertext,
                                                   crypto::byte_view(label));
    if (opened) return std::move(*opened);
  }
  return base::Error::permission(std::string(kSnapshotProtectedMessage));
}

base::Result<ZkCloudEnvelope> seal_cloud_json_text(VaultManager& vault, std::string_view label,
                                                   std::string_view plaintext) {
  SecretKey data_key = TRY(vault.current_dek());
  return seal_with(data_key, label, plaintext, "Zero-Knowledge cloud JSON encryption failed: ");
}

base::Result<crypto::SecretBuffer> open_cloud_json_text(VaultManager& vault, std::string_view label,
                                                        const ZkCloudEnvelope& envelope) {
  // Checked before the data key is requested, so a wrong label is reported as such even while the
  // vault is locked.
  TRY(check_envelope_header(envelope, label));
  SecretKey data_key = TRY(vault.current_dek());
  SecretKey key = working_key(kZkEnvelopeKeyContext, data_key);
  // The data key is cleared as soon as the working key exists; moving this above the derivation
  // would derive from a wiped key.
  data_key.wipe();
  DecodedEnvelope decoded = TRY(decode_envelope(envelope));
  auto opened = crypto::chacha20poly1305_decrypt(key.view(), decoded.nonce, decoded.ciphertext,
                                                 crypto::byte_view(label));
  if (!opened) {
    return base::Error::permission(
        "Zero-Knowledge cloud JSON decryption failed \u2014 wrong Vault key or tampered payload");
  }
  return std::move(*opened);
}

base::Result<std::vector<std::uint8_t>> seal_cloud_blob_for_account(VaultManager& vault,
                                                                    std::string_view account_id,
                                                                    std::string_view label,
                                                                    crypto::ByteView plaintext) {
  SecretKey base_key = TRY(primary_cloud_key_for_account(vault, account_id));
  SecretKey key = working_key(kZkBlobKeyContext, base_key);
  const auto nonce = crypto::random_array<crypto::kChaCha20Poly1305NonceSize>();
  auto sealed =
      crypto::chacha20poly1305_encrypt(key.view(), nonce, plaintext, crypto::byte_view(label));
  if (!sealed) {
    return base::Error::internal("Cloud E2E blob encryption failed: " + sealed.error().message());
  }
  std::vector<std::uint8_t> blob;
  // Header 6, nonce 12, then ciphertext and 16-byte tag: a 12-byte plaintext makes a 46-byte blob.
  // The label is not stored, so the opener has to know it.
  blob.reserve(kZkBlobHeaderSize + nonce.size() + sealed->size());
  blob.insert(blob.end(), kBlobHeader.begin(), kBlobHeader.end());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), sealed->begin(), sealed->end());
  return blob;
}

base::Result<crypto::SecretBuffer> open_cloud_blob_for_account(VaultManager& vault,
                                                               std::string_view account_id,
                                                               std::string_view label,
                                                               crypto::ByteView blob) {
  // The minimum of 34 is header, nonce and tag around an empty plaintext. It also keeps the slices
  // below within the blob.
  if (blob.size() < kZkBlobMinimumSize || !is_zk_cloud_blob(blob)) {
    return base::Error::invalid("Invalid Zero-Knowledge cloud blob header or truncated ciphertext");
  }
  crypto::ByteView nonce = blob.subspan(kZkBlobHeaderSize, crypto::kChaCha20Poly1305NonceSize);
  // In a 46-byte blob the nonce is bytes 6 to 17 and the ciphertext with its tag bytes 18 to 45.
  crypto::ByteView ciphertext = blob.subspan(kZkBlobHeaderSize + nonce.size());
  for (const SecretKey& base_key : candidate_cloud_keys_for_account(vault, account_id)) {
    SecretKey key = working_key(kZkBlobKeyContext, base_key);
    auto opened =
        crypto::chacha20poly1305_decrypt(key.view(), nonce, ciphertext, crypto::byte_view(label));
    if (opened) return std::move(*opened);
  }
  return base::Error::permission(std::string(kFileProtectedMessage));
}

}  // namespace varmello::vault
