/*
 * Pairs each watched database with the callback that copies its log: one borrows the vault's
 * connection, the other needs only a path.
 */
#include "vault/catalog_idle_checkpoint.h"

#include "vault/db/wal_checkpoint.h"

namespace varmello::vault {

CatalogIdleCheckpoint::CatalogIdleCheckpoint(VaultManager vault)
    : checkpoint_(vault.vault_dir() / kCatalogDbFileName, kCatalogIdleCheckpointDelay,
                  [vault]() mutable -> base::Result<db::LogCopy> {
                    // Held until the lambda returns, so the lock covers the whole copy.
                    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::vault_core));
                    return db::copy_log_into_database(lock.connection());
                  }) {}

db::IdleLogCheckpoint idle_checkpoint_of_store(const std::filesystem::path& database) {
  // The path is captured by value, since the returned checkpoint can outlive the caller's
  // argument.
  return db::IdleLogCheckpoint(database, kCatalogIdleCheckpointDelay,
                               [database] { return db::copy_log_into_database_file(database); });
}

}  // namespace varmello::vault
