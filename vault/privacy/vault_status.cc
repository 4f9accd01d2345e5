/*
 * Builds the status record in two stages. Under the database lock it runs the table counts and one
 * grouped query that sorts hashed files by how many volumes hold their content. With the lock
 * released, it asks the vault for the key id, metadata and settings.
 */
#include "vault/privacy/vault_status.h"

#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/privacy/device_keys.h"
#include "vault/privacy/pq_envelope.h"

namespace varmello::vault {
namespace {

// A failed query, an empty result and a negative count read as 0, so one unreadable table does not
// stop the status.
std::uint64_t count_or_zero(db::Connection& connection, std::string_view sql) {
  auto count = connection.query_int64(sql);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

// One catalogued content: on how many volumes, in how many files.
struct CopyGroup {
  std::int64_t volumes = 0;
  std::int64_t files = 0;
};
VARMELLO_RECORD(CopyGroup, JREQ(volumes), JREQ(files));

}  // namespace

base::Result<VaultStatusDto> status(VaultManager& vault) {
  VaultStatusDto dto;
  dto.unlocked = vault.is_unlocked();
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
    db::Connection& connection = lock.connection();
    dto.secret_count = count_or_zero(connection, "SELECT COUNT(*) FROM vault_secrets");
    dto.container_count = count_or_zero(connection, "SELECT COUNT(*) FROM vault_containers");
    dto.total_volumes = count_or_zero(connection, "SELECT COUNT(*) FROM volumes");
    dto.total_files = count_or_zero(connection, "SELECT COUNT(*) FROM entries WHERE is_dir = 0");
    // Files without a hash are left out here but counted in total_files, so the three colours can
    // sum to less.
    db::Statement copies = TRY(connection.prepare(
        "SELECT COUNT(DISTINCT volume_id) AS volumes, COUNT(*) AS files FROM entries WHERE "
        "is_dir = 0 AND blake3 IS NOT NULL GROUP BY blake3"));
    const db::RowReader<CopyGroup> reader(copies);
    while (TRY(copies.step())) {
      auto group = reader.read();
      if (!group) continue;
      // Files are added, not contents: two copies on one volume give volumes 1, files 2, so red
      // grows by 2.
      std::uint64_t counted = group->files > 0 ? static_cast<std::uint64_t>(group->files) : 0;
      if (group->volumes > 2) {
        dto.green_files += counted;
      } else if (group->volumes == 2) {
        dto.yellow_files += counted;
      } else {
        dto.red_files += counted;
      }
    }
  }
  if (dto.unlocked) {
    // If the keypair cannot be had, the id stays empty and the status still succeeds.
    if (auto keypair = device_hybrid_pq_keypair(vault)) dto.pq_key_id = keypair->key_id;
  }
  auto meta = vault.read_meta();
  dto.recovery_words = meta ? meta->recovery_words : 24;
  dto.initialized = vault.is_initialized();
  dto.vault_dir = base::path_to_text(vault.vault_dir());
  dto.quendrial_auth = get_quendrial_auth(vault);
  dto.pq_algorithm = std::string(kHybridPqAlgorithm);
  dto.auto_lock_minutes = vault.get_auto_lock_minutes();
  return dto;
}

}  // namespace varmello::vault
