#pragma once
// What every copy of a VaultManager shares besides the four cells: the clock and the locks that
// keep concurrent writers of one vault file apart.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/file_lock.h"
#include "base/result.h"
#include "vault/catalog_recovery.h"
#include "vault/db/background_checkpoint.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// The lock file in the vault folder that serialises the set-up of the vault's key files across
// processes: "vault-meta.json" (set-up and every read of it) and "connect_seal.key" (its
// creation). Held only for the file work and, in a set-up, the derivations of its keys.
inline constexpr std::string_view kVaultLockFileName = "vault.lock";

// Waits for and takes the vault folder's lock.
inline base::Result<base::FileLock> lock_vault_files(const std::filesystem::path& vault_dir) {
  return base::FileLock::lock(vault_dir / kVaultLockFileName);
}

struct VaultShared {
  base::Clock* clock = nullptr;  // null: base::default_clock()
  std::mutex init_mutex;         // one `init` at a time in this process (the file lock: across)
  std::mutex seal_key_mutex;     // one creation of "connect_seal.key"
  std::mutex auth_file_mutex;    // one writer of "quendrial-auth.json"
  std::mutex prefs_file_mutex;   // one writer of "vault-prefs.json"
  // The project folder links held in memory (vault/projects/project_folder_roots.h): bumped by
  // every writer of projects or folder links; the list is kept only for the generation it read.
  std::atomic<std::uint64_t> project_folders_generation{0};
  std::mutex project_folders_mutex;
  std::optional<std::pair<std::uint64_t, std::vector<std::string>>> project_folder_uris;
  // Copies the log of "catalog.db" into it after a large write that synced the log itself.
  // Destroyed before the connection (the manager holds this state after it), so a checkpoint
  // under way ends before the connection's close.
  std::unique_ptr<db::BackgroundCheckpoint> checkpoint;
  // What the open did with a damaged "catalog.db" (catalog_recovery.h); null when it opened.
  std::shared_ptr<const CatalogRecovery> catalog_recovery;
  // What catalog_notices answers, behind `notices_mutex` (taken after the database lock, never
  // before it): the noted recovery until dismissed, the catalog found missing at open
  // until create_empty_catalog, and the damage SQLite reported while running.
  std::mutex notices_mutex;
  std::optional<CatalogRecovery> recovery_notice;
  std::optional<CatalogRecovery> missing_notice;
  std::optional<CatalogRecovery> check_notice;
  // The open found sealed data beside no "vault-meta.json" (sealed_data_without_key_file).
  std::optional<std::string> key_file_notice;
};

// When the catalog on `connection` holds secrets, or `vault_dir` sealed containers, that only
// the key in "vault-meta.json" opens: the text saying a new set-up cannot go over them (the
// caller knows the file is missing). Nothing when there are none.
base::Result<std::optional<std::string>> sealed_data_without_key_file(
    db::Connection& connection, const std::filesystem::path& vault_dir);

}  // namespace varmello::vault
