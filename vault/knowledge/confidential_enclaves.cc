/*
 * Counts the rows of one table while holding the storage module's database lock; a failed lock or
 * query comes back as the error.
 */
#include "vault/knowledge/confidential_enclaves.h"

#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

base::Result<std::uint64_t> count_confidential_enclaves(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  const std::int64_t count =
      TRY(lock.connection().query_int64("SELECT COUNT(*) FROM confidential_enclaves"));
  return static_cast<std::uint64_t>(count < 0 ? 0 : count);
}

}  // namespace varmello::vault
