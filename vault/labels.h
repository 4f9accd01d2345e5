#pragma once
// The fixed texts mixed into the vault's key derivations and keyed hashes: derivation contexts,
// hash-domain prefixes and salt labels. Chosen once and never changed: a changed value makes
// every stored hash or derived key of its kind unusable.

#include <string_view>

namespace varmello::vault {

// Domain prefix of the audit chain's entry hash (12 ASCII bytes, fed before the entry fields).
inline constexpr std::string_view kAuditEntryHashPrefix = "qz-audit-v1:";
static_assert(kAuditEntryHashPrefix.size() == 12);

}  // namespace varmello::vault

// --- Privacy primitives (vault/privacy): cloud keys, zero-knowledge envelopes, PII tokens and
// sessions, hybrid post-quantum keys and envelopes, device keys and sealed containers. ---
namespace varmello::vault {

// Working-key contexts of the zero-knowledge JSON envelope and blob (26 ASCII bytes each).
inline constexpr std::string_view kZkEnvelopeKeyContext = "quendrial-zk-envelope-key1";
inline constexpr std::string_view kZkBlobKeyContext = "quendrial-zk-blob-key-v001";
static_assert(kZkEnvelopeKeyContext.size() == 26 && kZkBlobKeyContext.size() == 26);
// Hashed in front of the normalised account id: the automatic account key's material (22 bytes)
// and the custom sync key's Argon2id salt (21 bytes).
inline constexpr std::string_view kCloudAccountHashLabel = "quendrial-cloud-acct1:";
inline constexpr std::string_view kCloudSyncSaltLabel = "quendrial-sync-salt1:";
static_assert(kCloudAccountHashLabel.size() == 22 && kCloudSyncSaltLabel.size() == 21);

// Associated-data prefix of a PII session's sealed token list, followed by the session id (28).
inline constexpr std::string_view kPiiSessionLabelPrefix = "quendrial-pii-session-token:";
static_assert(kPiiSessionLabelPrefix.size() == 28);
// Session-salt contexts: over the data key while unlocked (27), over the vault directory's path
// while locked (31).
inline constexpr std::string_view kPiiSaltContextDataKey = "quendrial-pii-session-salt1";
inline constexpr std::string_view kPiiSaltContextVaultDir = "quendrial-pii-session-salt-dir1";
static_assert(kPiiSaltContextDataKey.size() == 27 && kPiiSaltContextVaultDir.size() == 31);
// Domain label fed first into the keyed hash of a PII token (17).
inline constexpr std::string_view kPiiTokenDomainLabel = "quendrial-pii-tk1";
static_assert(kPiiTokenDomainLabel.size() == 17);

// Hybrid post-quantum key pairs: the ML-KEM seeds d and z (31 each), the static X25519 secret
// (25), the key-id hash prefix (23), the symmetric key over both shared secrets and the
// transcript (47), and the associated-data prefix of a sealed container (26, ends with ":").
inline constexpr std::string_view kPqDSeedContext = "quendrial-pq-mlkem768-d-seed-v1";
inline constexpr std::string_view kPqZSeedContext = "quendrial-pq-mlkem768-z-seed-v1";
inline constexpr std::string_view kPqX25519SecretContext = "quendrial-pq-x25519-sk-v1";
inline constexpr std::string_view kPqKeyIdPrefix = "quendrial-pq-key-id-v1:";
inline constexpr std::string_view kPqHybridKeyContext =
    "quendrial-pq-hybrid-mlkem768-x25519-aead-key-v1";
inline constexpr std::string_view kPqContainerAadLabel = "quendrial-vault-container:";
static_assert(kPqDSeedContext.size() == 31 && kPqZSeedContext.size() == 31);
static_assert(kPqX25519SecretContext.size() == 25 && kPqKeyIdPrefix.size() == 23);
static_assert(kPqHybridKeyContext.size() == 47 && kPqContainerAadLabel.size() == 26);
// The device X25519 secret, derived from the data key (32).
inline constexpr std::string_view kDeviceX25519Context = "quendrial-device-x25519-key-v001";
static_assert(kDeviceX25519Context.size() == 32);

}  // namespace varmello::vault

// --- Job queue (vault/queue): shard sealing and confidential enclaves. ---
namespace varmello::vault {

// Associated-data prefix of a shard's sealing, followed by job id, ":" and index (22).
inline constexpr std::string_view kQueueShardAadLabel = "quendrial-queue-shard:";
static_assert(kQueueShardAadLabel.size() == 22);
// Seed context of the worker key a job seals to while the device key is out of reach (36).
inline constexpr std::string_view kQueueFallbackWorkerContext =
    "quendrial-queue-fallback-worker-key1";
static_assert(kQueueFallbackWorkerContext.size() == 36);
// Seed context of an enclave's stand-in key, over its id (30), and the probe payload label (28).
inline constexpr std::string_view kEnclaveKeyContext = "quendrial-enclave-fallback-k01";
inline constexpr std::string_view kEnclaveProbeLabel = "quendrial-enclave-pq-probe1:";
static_assert(kEnclaveKeyContext.size() == 30 && kEnclaveProbeLabel.size() == 28);

}  // namespace varmello::vault
