#pragma once
// VaultManager: the one data-access object of the application. It owns the vault directory, the
// single SQLite connection to "catalog.db" behind the database lock, the data key (present only
// while the vault is unlocked), the time of the last vault activity and the auto-lock setting.
//
// Copies are cheap and share everything: the connection, the key slot, the activity time and
// the setting; one copy is made per request. Every method is synchronous: asynchronous code runs
// them on the blocking pool.
//
// The vault core's own operations on keys and lock state are members (this file and
// key_store.cc, auto_lock.cc). Every other module (the audit chain, the secret store, and the
// storage modules of later subsystems) declares free functions taking `VaultManager&` first in
// its own header under vault/, and reaches the database through `lock_database`.
//
// Lock order: the database lock first; while holding it a method may take the key lock, and
// the key lock may be held while the activity lock is taken. No lock is re-entrant.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "crypto/secure_memory.h"
#include "vault/guarded.h"
#include "vault/vault_meta.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// A 32-byte key (the data key, a key-encryption key, the device seal key), wiped on release.
using SecretKey = crypto::SecretArray<32>;
using DataKey = SecretKey;

inline constexpr std::string_view kCatalogDbFileName = "catalog.db";

// The locked-vault error of `current_dek`, passed on unchanged by every operation that needs
// the data key.
inline constexpr std::string_view kVaultLockedMessage =
    "Vault is locked \u2014 unlock with master password or recovery phrase";

// The error of a vault-core operation that finds the database lock poisoned.
base::Error vault_db_lock_poisoned();
// The standard poisoned-lock error of the record methods the storage modules add, and of the
// key lock.
base::Error vault_lock_poisoned();

// Whose rule applies when the database lock turns out to be poisoned (see lock_database).
enum class DatabaseUser {
  vault_core,      // "Vault DB lock poisoned"
  storage_module,  // "poisoned lock: another task failed inside"
};

struct VaultOpenOptions {
  // The clock of the activity time, the idle rule and every time stamp the vault writes;
  // base::default_clock() when null. Tests pass a base::ManualClock.
  base::Clock* clock = nullptr;
};

struct VaultShared;  // shared settings and the locks that serialise file writes

using DatabaseCell = Guarded<std::unique_ptr<db::Connection>>;

// The database lock, held: the connection may be used while it lives. A failure that unwinds
// through it marks the lock poisoned for every later holder.
class DatabaseLock {
 public:
  db::Connection& connection() const { return **lock_; }

 private:
  friend class VaultManager;
  explicit DatabaseLock(DatabaseCell::Lock lock) : lock_(std::move(lock)) {}
  DatabaseCell::Lock lock_;
};

class VaultManager {
 public:
  // Opens the vault in `vault_dir` (created with its parents when missing): the database
  // "catalog.db" with the whole schema bootstrap, then the auto-lock setting. The vault starts
  // locked. No partial manager is ever returned.
  static base::Result<VaultManager> open(const std::filesystem::path& vault_dir,
                                         VaultOpenOptions options = {});

  // A copy sharing the connection, the key slot, the activity time and the setting.
  VaultManager clone() const { return *this; }
  // A copy for the service's own background work (its loops): the key it hands out, to it and
  // to every clone of it, does not count as vault activity, so a loop that reads a stored token
  // every few seconds does not hold the vault open past its auto-lock time. The idle rule still
  // applies to it.
  VaultManager for_background_work() const;

  const std::filesystem::path& vault_dir() const { return vault_dir_; }

  // Whether "vault-meta.json" exists (false when that cannot be determined). Never fails.
  bool is_initialized() const;

  // Makes a new, empty "catalog.db" in place of the one the open found missing beside the
  // vault's data (catalog_recovery.h) and puts it under the database lock, for every copy. A
  // conflict when the catalog was not missing, or when a file has come back in its place since
  // (a restart opens that one).
  base::Result<void> create_empty_catalog();

  // The database's migration level (PRAGMA user_version).
  base::Result<std::uint32_t> schema_version();

  // The current time in unix milliseconds (0 before the epoch) by the system clock.
  static std::uint64_t current_unix_ms();
  // The current time by this manager's clock: what the vault writes as its time stamps.
  std::uint64_t now_ms() const;

  // The state every copy shares (clock, file-writer locks), for the vault's own modules.
  VaultShared& shared_state() const { return *shared_; }

  // Takes the database lock. A poisoned lock is reported as `user`'s error and released.
  base::Result<DatabaseLock> lock_database(DatabaseUser user);

  // --- Master password, recovery phrase and data key (key_store.cc) ---

  // Sets the vault up: a random data key wrapped under `master_password` and under a new
  // 24-word recovery phrase, written to "vault-meta.json". Leaves the vault unlocked and returns
  // the phrase (its only appearance outside the vault core).
  base::Result<std::string> init(std::string_view master_password);
  base::Result<void> unlock_with_password(std::string_view master_password);
  base::Result<void> unlock_with_recovery(std::string_view recovery_phrase);
  // Checks the master password without touching the key slot; works locked or unlocked.
  base::Result<void> verify_master_password(std::string_view master_password);
  // Wipes and empties the key slot. Never fails.
  void lock();
  base::Result<VaultMetaFile> read_meta() const;
  // The notice of the open that found secrets or sealed containers beside no "vault-meta.json":
  // no set-up is allowed over them (init refuses it) until the file is put back.
  std::optional<std::string> missing_key_file_notice() const;

  // --- Auto-lock and data-key access (auto_lock.cc) ---

  // Marks vault activity now.
  void touch_activity();
  std::uint32_t get_auto_lock_minutes();
  // Stores min(minutes, 1440) in memory and in "vault-prefs.json"; returns the stored value.
  base::Result<std::uint32_t> set_auto_lock_minutes(std::uint32_t minutes);
  // Locks the vault when it has been idle for the auto-lock minutes (never for 0).
  void enforce_auto_lock_if_expired();
  // The idle rule, then whether the key slot holds the key.
  bool is_unlocked();
  // The idle rule, then a copy of the data key (marking activity, except on a copy for
  // background work), or the locked-vault error.
  base::Result<DataKey> current_dek();

 private:
  VaultManager() = default;

  // Replaces the key in the slot (wiping the old one) and marks activity.
  base::Result<void> store_data_key(DataKey key);

  std::filesystem::path vault_dir_;
  std::shared_ptr<DatabaseCell> conn_;
  std::shared_ptr<Guarded<std::optional<DataKey>>> dek_;
  std::shared_ptr<Guarded<std::uint64_t>> last_activity_ms_;
  std::shared_ptr<Guarded<std::uint32_t>> auto_lock_minutes_;
  std::shared_ptr<VaultShared> shared_;
  // False on a copy for background work: its uses of the key are not the user's activity.
  bool marks_activity_ = true;
};

// The current system time in unix milliseconds (0 before the epoch).
std::uint64_t now_unix_ms();

}  // namespace varmello::vault
