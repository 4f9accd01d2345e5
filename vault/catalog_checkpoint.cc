/*
 * Checkpoints the catalog on the vault's own locked connection, handing either step's error to the
 * caller.
 */
#include "vault/catalog_checkpoint.h"

#include "vault/db/wal_checkpoint.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

base::Result<void> checkpoint_catalog(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
  // `lock` is a local, so it outlives the checkpoint that runs on its connection.
  return db::checkpoint_and_truncate_log(lock.connection());
}

}  // namespace varmello::vault
