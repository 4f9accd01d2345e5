/*
 * Keeps the table of confidential enclaves and probes their public keys. Saving trims the request,
 * fills blank key fields and a blank attestation hash with values derived from the enclave, then
 * updates or inserts the row and reads it back. Verifying seals a small payload to the stored keys
 * and, if that works, notes the time. Lookups by id go through the full list, which takes the
 * database lock itself, so the functions here finish their own locked block before or after such a
 * lookup.
 */
#include "vault/queue/enclaves.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/ids.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "crypto/secure_memory.h"
#include "vault/db/record_rows.h"
#include "vault/labels.h"
#include "vault/privacy/pq_envelope.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// MAX with two arguments is SQLite's per-row function, not the aggregate: a stored time of -5
// reads as 0, and rows are not merged.
constexpr std::string_view kSelect =
    "SELECT id, name, provider, region, endpoint_url, attestation_hash, pq_key_id, "
    "mlkem768_ek_hex, x25519_pk_hex, ram_only_zero_retention, max_sensitivity, hourly_vad_rate, "
    "enabled, MAX(verified_at_ms, 0) AS verified_at_ms, MAX(created_at_ms, 0) AS created_at_ms, "
    "MAX(updated_at_ms, 0) AS updated_at_ms FROM confidential_enclaves ";

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

std::string or_fallback(std::string_view given, const std::string& fallback) {
  std::string value = trimmed(given);
  return value.empty() ? fallback : value;
}

bool known_sensitivity(std::string_view value) {
  return value == "public" || value == "internal" || value == "restricted" ||
         value == "confidential";
}

// The same id always yields the same stand-in key; only its public half leaves this function.
HybridPqPublicKeyDto fallback_key_for(std::string_view id) {
  crypto::Blake3Digest seed = crypto::blake3_derive_key(kEnclaveKeyContext, crypto::byte_view(id));
  HybridPqPublicKeyDto key = HybridPqKeypair::derive_from_seed(seed).public_dto();
  // The seed determines the whole key pair, so it is overwritten once the public half has been
  // taken.
  crypto::secure_zero(seed);
  return key;
}

// An unknown id gives an empty optional, not an error; each caller turns that into its own
// message.
base::Result<std::optional<ConfidentialEnclaveDto>> find_enclave(VaultManager& vault,
                                                                 std::string_view id) {
  auto all = TRY(list_confidential_enclaves(vault));
  auto found = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.id == id; });
  if (found == all.end()) return std::optional<ConfidentialEnclaveDto>{};
  return std::optional<ConfidentialEnclaveDto>(std::move(*found));
}

}  // namespace

base::Result<std::vector<ConfidentialEnclaveDto>> list_confidential_enclaves(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return db::query_records<ConfidentialEnclaveDto>(
      lock.connection(), std::string(kSelect) + "ORDER BY created_at_ms DESC, rowid DESC");
}

base::Result<ConfidentialEnclaveDto> upsert_confidential_enclave(
    VaultManager& vault, UpsertConfidentialEnclaveReq request) {
  std::string name = trimmed(request.name);
  if (name.empty()) return base::Error::invalid("Confidential enclave name is required.");
  const std::uint64_t now = vault.now_ms();
  std::string id = request.id ? trimmed(*request.id) : std::string();
  // A blank id counts as none and gets a new one. A given id that is not in the table yet is kept,
  // and the row is inserted under it.
  if (id.empty()) id = base::new_prefixed_id("enc_");
  // Has to come after the id is settled, because the key is derived from it.
  const HybridPqPublicKeyDto fallback = fallback_key_for(id);
  // Blank key fields take the derived values one by one, on an update too: a blank field does not
  // mean "keep what is stored". A negative rate becomes 0.
  ConfidentialEnclaveDto row{
      .id = id,
      .name = std::move(name),
      .provider = trimmed(request.provider),
      .region = trimmed(request.region),
      .endpoint_url = trimmed(request.endpoint_url),
      .pq_key_id = or_fallback(request.pq_key_id, fallback.key_id),
      .mlkem768_ek_hex = or_fallback(request.mlkem768_ek_hex, fallback.mlkem768_ek_hex),
      .x25519_pk_hex = or_fallback(request.x25519_pk_hex, fallback.x25519_pk_hex),
      .ram_only_zero_retention = request.ram_only_zero_retention,
      .hourly_vad_rate = std::max(request.hourly_vad_rate, 0.0),
      .enabled = request.enabled,
      .created_at_ms = now,
      .updated_at_ms = now,
  };
  const std::string sensitivity = trimmed(request.max_sensitivity);
  // A level outside the four known ones, including one in other capitals such as "Public", is
  // stored as "restricted" instead of being refused.
  row.max_sensitivity = known_sensitivity(sensitivity) ? sensitivity : "restricted";
  row.attestation_hash = trimmed(request.attestation_hash);
  if (row.attestation_hash.empty()) {
    // Built from the id, key id, region and ML-KEM key, so with a blank hash in the request a new
    // region, for example, gives a new hash.
    row.attestation_hash = crypto::to_hex(crypto::blake3(row.id + "|" + row.pq_key_id + "|" +
                                                         row.region + "|" + row.mlkem768_ek_hex));
  }
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    // The check and the write share one transaction, so the choice between UPDATE and INSERT still
    // holds when the write runs. A failing step returns before the commit.
    auto transaction = TRY(db::Transaction::begin(connection));
    const bool exists = TRY(connection.query_int64(
                            "SELECT COUNT(*) FROM confidential_enclaves WHERE id=?1", row.id)) > 0;
    if (exists) {
      // created_at_ms and verified_at_ms are left out, so an update keeps both as stored.
      TRY(db::execute_record(
          connection,
          "UPDATE confidential_enclaves SET name=:name, provider=:provider, region=:region, "
          "endpoint_url=:endpoint_url, attestation_hash=:attestation_hash, pq_key_id=:pq_key_id, "
          "mlkem768_ek_hex=:mlkem768_ek_hex, x25519_pk_hex=:x25519_pk_hex, "
          "ram_only_zero_retention=:ram_only_zero_retention, max_sensitivity=:max_sensitivity, "
          "hourly_vad_rate=:hourly_vad_rate, enabled=:enabled, updated_at_ms=:updated_at_ms "
          "WHERE id=:id",
          row));
    } else {
      // verified_at_ms starts at 0 and stays there until verify_enclave_pq_roundtrip writes a
      // time.
      TRY(db::execute_record(
          connection,
          "INSERT INTO confidential_enclaves (id, name, provider, region, endpoint_url, "
          "attestation_hash, pq_key_id, mlkem768_ek_hex, x25519_pk_hex, ram_only_zero_retention, "
          "max_sensitivity, hourly_vad_rate, enabled, verified_at_ms, created_at_ms, "
          "updated_at_ms) VALUES (:id, :name, :provider, :region, :endpoint_url, "
          ":attestation_hash, :pq_key_id, :mlkem768_ek_hex, :x25519_pk_hex, "
          ":ram_only_zero_retention, :max_sensitivity, :hourly_vad_rate, :enabled, 0, "
          ":created_at_ms, :updated_at_ms)",
          row));
    }
    TRY(transaction.commit());
  }
  // `row` carries the current time as created_at_ms, which is wrong for an updated enclave;
  // reading back returns the stored one.
  auto saved = TRY(find_enclave(vault, row.id));
  if (!saved) return base::Error::not_found("Saved confidential enclave missing");
  return std::move(*saved);
}

base::Result<bool> delete_confidential_enclave(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM confidential_enclaves WHERE id=?1", id));
  // changes() speaks of the last statement on this connection, so it is read while the lock is
  // still held. An unknown id gives false, not an error.
  return lock.connection().changes() > 0;
}

base::Result<EnclaveAttestationVerifyDto> verify_enclave_pq_roundtrip(VaultManager& vault,
                                                                      std::string_view id) {
  auto enclave = TRY(find_enclave(vault, id));
  if (!enclave) return base::Error::not_found("Confidential enclave not found");
  const HybridPqPublicKeyDto recipient{.alg = std::string(kHybridPqAlgorithm),
                                       .key_id = enclave->pq_key_id,
                                       .mlkem768_ek_hex = enclave->mlkem768_ek_hex,
                                       .x25519_pk_hex = enclave->x25519_pk_hex};
  // Ties the envelope to this enclave and to the attestation hash it has now.
  const std::string aad = "enclave:" + enclave->id + ":" + enclave->attestation_hash;
  const std::string payload =
      std::string(kEnclaveProbeLabel) + enclave->id + ":" + std::to_string(vault.now_ms());
  // If sealing fails, the error returns here, before the UPDATE, and verified_at_ms keeps its
  // earlier value. The lock is not held while sealing.
  auto envelope = TRY(seal_hybrid_pq_envelope(recipient, aad, crypto::byte_view(payload)));
  const std::uint64_t verified_at = vault.now_ms();
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    TRY(lock.connection().execute(
        "UPDATE confidential_enclaves SET verified_at_ms=?1, updated_at_ms=?1 WHERE id=?2",
        verified_at, enclave->id));
  }
  // The ciphertext is hex text with two digits to a byte, hence the halving: 64 digits are 32
  // bytes.
  return EnclaveAttestationVerifyDto{.ok = true,
                                     .enclave_id = enclave->id,
                                     .pq_alg = envelope.alg,
                                     .pq_key_id = envelope.key_id,
                                     .attestation_hash = enclave->attestation_hash,
                                     .payload_commitment_hex = envelope.payload_commitment_hex,
                                     .ciphertext_bytes = envelope.ciphertext_hex.size() / 2,
                                     .verified_at_ms = verified_at};
}

}  // namespace varmello::vault
