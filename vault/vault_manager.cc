#include "vault/vault_manager.h"

#include <system_error>

#include "base/syscall.h"
#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/schema/schema.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

base::Result<void> create_vault_dir(const fs::path& vault_dir) {
  std::error_code error;
  fs::create_directories(vault_dir, error);
  if (error) {
    return base::Error(base::ErrorKind::io,
                       "Failed to create vault dir " + base::path_to_text(vault_dir))
        .with_cause(
            base::system_error("create directory " + base::path_to_text(vault_dir), error.value()));
  }
  return base::ok();
}

// The whole schema bootstrap, in order; the first failing step ends it.
base::Result<void> bootstrap_schema(db::Connection& connection, const fs::path& database_path,
                                    std::uint64_t now_ms) {
  TRY(run_core_batch(connection));
  TRY(run_migrations(connection, database_path));
  TRY(init_superapp_schema(connection));
  TRY(init_suite_schema(connection, now_ms));
  TRY(init_brain_schema(connection));
  TRY(init_anonim_schema(connection));
  return base::ok();
}

}  // namespace

// Defined in auto_lock.cc: the auto-lock minutes stored in "vault-prefs.json", 15 when absent.
std::uint32_t read_auto_lock_minutes_at_open(const fs::path& vault_dir);

base::Error vault_db_lock_poisoned() { return base::Error::internal("Vault DB lock poisoned"); }

base::Error vault_lock_poisoned() {
  return base::Error::internal("poisoned lock: another task failed inside");
}

std::uint64_t now_unix_ms() { return base::SystemClock().now_ms(); }

std::uint64_t VaultManager::current_unix_ms() { return now_unix_ms(); }

std::uint64_t VaultManager::now_ms() const {
  return shared_->clock != nullptr ? shared_->clock->now_ms() : base::unix_ms();
}

base::Result<VaultManager> VaultManager::open(const fs::path& vault_dir, VaultOpenOptions options) {
  TRY(create_vault_dir(vault_dir));

  const fs::path database_path = vault_dir / kCatalogDbFileName;
  auto opened = db::Connection::open(database_path);
  if (!opened) {
    return base::Error(opened.error().kind(),
                       "Failed to open catalog DB " + base::path_to_text(database_path))
        .with_cause(std::move(opened).error());
  }
  auto connection = std::make_unique<db::Connection>(std::move(*opened));

  auto shared = std::make_shared<VaultShared>();
  shared->clock = options.clock;
  const std::uint64_t now = options.clock != nullptr ? options.clock->now_ms() : base::unix_ms();
  TRY(bootstrap_schema(*connection, database_path, now));

  VaultManager vault;
  vault.vault_dir_ = vault_dir;
  vault.conn_ = std::make_shared<DatabaseCell>(std::move(connection));
  vault.dek_ = std::make_shared<Guarded<std::optional<DataKey>>>();
  vault.last_activity_ms_ = std::make_shared<Guarded<std::uint64_t>>(now);
  vault.auto_lock_minutes_ =
      std::make_shared<Guarded<std::uint32_t>>(read_auto_lock_minutes_at_open(vault_dir));
  vault.shared_ = std::move(shared);
  return vault;
}

bool VaultManager::is_initialized() const {
  std::error_code error;
  return fs::exists(vault_dir_ / kVaultMetaFileName, error) && !error;
}

base::Result<DatabaseLock> VaultManager::lock_database(DatabaseUser user) {
  DatabaseCell::Lock lock = conn_->lock();
  if (lock.poisoned()) {
    return user == DatabaseUser::vault_core ? vault_db_lock_poisoned() : vault_lock_poisoned();
  }
  return DatabaseLock(std::move(lock));
}

base::Result<std::uint32_t> VaultManager::schema_version() {
  DatabaseLock lock = TRY(lock_database(DatabaseUser::vault_core));
  return get_schema_version(lock.connection());
}

}  // namespace varmello::vault
