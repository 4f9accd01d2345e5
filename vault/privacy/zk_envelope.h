#pragma once
// Zero-knowledge sealing for the maker's cloud and for values kept sealed in the vault: the JSON
// envelope `ZkCloudEnvelope` (one JSON value) and the binary blob ("QVZK" "1" 0x00, nonce,
// ChaCha20-Poly1305 output) for file bytes. Each sealed form derives its working key from a base
// key (cloud_keys.h) with its own BLAKE3 context and binds a caller's label as associated data.
// No database lock is taken; the data key is read only through `current_dek`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "crypto/bytes.h"
#include "crypto/secure_memory.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

inline constexpr std::string_view kZkEnvelopeAlg = "chacha20poly1305-blake3";
inline constexpr std::uint8_t kZkEnvelopeVersion = 1;
inline constexpr std::size_t kZkBlobHeaderSize = 6;
inline constexpr std::size_t kZkBlobMinimumSize = 34;

struct ZkCloudEnvelope {
  std::uint8_t version = kZkEnvelopeVersion;
  std::string alg{kZkEnvelopeAlg};  // informational; never compared when opening
  std::string aad;                  // the sealer's label
  std::string nonce_hex;
  std::string ciphertext_hex;  // ciphertext and tag of the compact JSON text
};
VARMELLO_RECORD(ZkCloudEnvelope, JREQ(version), JREQ(alg), JREQ(aad), JREQ(nonce_hex),
                JREQ(ciphertext_hex));

// Whether `bytes` begin with the blob header "QVZK", 0x31, 0x00. Nothing after it is looked at.
bool is_zk_cloud_blob(crypto::ByteView bytes);

// --- the byte-level operations under which the JSON templates below run ---

// Seals `plaintext` (a compact JSON text) for the account's primary cloud key.
base::Result<ZkCloudEnvelope> seal_cloud_json_text_for_account(VaultManager& vault,
                                                               std::string_view account_id,
                                                               std::string_view label,
                                                               std::string_view plaintext);
// Opens an account envelope with the candidate keys; the decrypted JSON text.
base::Result<crypto::SecretBuffer> open_cloud_json_text_for_account(
    VaultManager& vault, std::string_view account_id, std::string_view label,
    const ZkCloudEnvelope& envelope);
// The same under the data key.
base::Result<ZkCloudEnvelope> seal_cloud_json_text(VaultManager& vault, std::string_view label,
                                                   std::string_view plaintext);
base::Result<crypto::SecretBuffer> open_cloud_json_text(VaultManager& vault, std::string_view label,
                                                        const ZkCloudEnvelope& envelope);

// "Corrupt decrypted ZK JSON payload", with the reader's error as cause.
base::Error corrupt_decrypted_zk_json(std::string reader_message);

// --- JSON values: anything the record codec can write (seal) or read (open) ---

template <class T>
base::Result<ZkCloudEnvelope> seal_cloud_json_for_account(VaultManager& vault,
                                                          std::string_view account_id,
                                                          std::string_view label, const T& value) {
  std::string text = base::json::to_json(value);
  auto sealed = seal_cloud_json_text_for_account(vault, account_id, label, text);
  crypto::secure_zero(text);
  return sealed;
}

template <class T>
base::Result<T> read_decrypted_zk_json(const crypto::SecretBuffer& plaintext) {
  std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  auto value = base::json::read_json<T>(text);
  if (!value) return corrupt_decrypted_zk_json(value.error().message());
  return std::move(*value);
}

template <class T>
base::Result<T> open_cloud_json_for_account(VaultManager& vault, std::string_view account_id,
                                            std::string_view label,
                                            const ZkCloudEnvelope& envelope) {
  crypto::SecretBuffer plaintext =
      TRY(open_cloud_json_text_for_account(vault, account_id, label, envelope));
  return read_decrypted_zk_json<T>(plaintext);
}

template <class T>
base::Result<ZkCloudEnvelope> seal_cloud_json(VaultManager& vault, std::string_view label,
                                              const T& value) {
  std::string text = base::json::to_json(value);
  auto sealed = seal_cloud_json_text(vault, label, text);
  crypto::secure_zero(text);
  return sealed;
}

template <class T>
base::Result<T> open_cloud_json(VaultManager& vault, std::string_view label,
                                const ZkCloudEnvelope& envelope) {
  crypto::SecretBuffer plaintext = TRY(open_cloud_json_text(vault, label, envelope));
  return read_decrypted_zk_json<T>(plaintext);
}

// --- blobs ---

base::Result<std::vector<std::uint8_t>> seal_cloud_blob_for_account(VaultManager& vault,
                                                                    std::string_view account_id,
                                                                    std::string_view label,
                                                                    crypto::ByteView plaintext);
base::Result<crypto::SecretBuffer> open_cloud_blob_for_account(VaultManager& vault,
                                                               std::string_view account_id,
                                                               std::string_view label,
                                                               crypto::ByteView blob);

}  // namespace varmello::vault
