#pragma once
// The idle checkpoints of the vault's WAL databases: once no write has reached a database's
// write-ahead log for kCatalogIdleCheckpointDelay, the log is copied into the file
// (vault/db/idle_log_checkpoint.h), so that a copy of the file alone (the way users copy and
// back up the vault folder) is at most that much behind. Without it the recent commits live in
// the "-wal" file until the log outgrows SQLite's limit or the service stops.
//
// "catalog.db" is copied through the vault's connection under the database lock, so never while
// a transaction of it is open; another store of the vault folder (the transfer journal) through a
// connection of its own, which copies only what was committed. Both copies are PASSIVE: they
// wait for no reader or writer of another connection.

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "vault/db/idle_log_checkpoint.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

// How long a log must stay unchanged before it is copied into its database.
inline constexpr std::chrono::milliseconds kCatalogIdleCheckpointDelay{3'000};

using IdleCheckpointTick = db::IdleLogCheckpoint::Tick;

class CatalogIdleCheckpoint {
 public:
  using Tick = IdleCheckpointTick;
  explicit CatalogIdleCheckpoint(VaultManager vault);

  base::Result<Tick> tick(std::uint64_t now_ms) { return checkpoint_.tick(now_ms); }
  std::uint64_t completed() const { return checkpoint_.completed(); }

 private:
  db::IdleLogCheckpoint checkpoint_;
};

// The idle checkpoint of another WAL database of the vault folder, `database`.
db::IdleLogCheckpoint idle_checkpoint_of_store(const std::filesystem::path& database);

}  // namespace varmello::vault
