#include "vault/vault_manager.h"

#include <fcntl.h>

#include <system_error>

#include "base/log.h"
#include "base/set_aside_note.h"
#include "base/store_unavailable.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/catalog_background_check_internal.h"
#include "vault/catalog_damage_internal.h"
#include "vault/catalog_notice_internal.h"
#include "vault/db/full_disk_open.h"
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

// The vault folder and the database hold the user's data: the folder is owner-only (an existing
// one is made so at every open), and "catalog.db" is created owner-only before SQLite first
// opens it, so its write-ahead log and shared-memory files, which SQLite creates with the
// database's mode, are owner-only too.
base::Result<void> make_private(const fs::path& path, int open_flags, mode_t mode) {
  base::UniqueFd fd = TRY(base::sys::open(path, open_flags, mode));
  return base::sys::fchmod(fd.get(), mode);
}

base::Result<void> make_vault_files_private(const fs::path& vault_dir,
                                            const fs::path& database_path) {
  TRY(make_private(vault_dir, O_RDONLY | O_DIRECTORY, 0700));
  TRY(make_private(database_path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
  for (std::string_view suffix : {"-wal", "-shm"}) {
    fs::path companion = database_path;
    companion += suffix;
    auto made = make_private(companion, O_RDWR | O_NOFOLLOW, 0600);
    if (!made && made.error().kind() != base::ErrorKind::not_found) return made;
  }
  return base::ok();
}

// "catalog.db" made owner-only and opened.
base::Result<db::Connection> open_catalog(const fs::path& vault_dir,
                                          const fs::path& database_path) {
  auto made_private = make_vault_files_private(vault_dir, database_path);
  if (!made_private && made_private.error().kind() == base::ErrorKind::permission) {
    return catalog_access_error(database_path, std::move(made_private).error());
  }
  if (!made_private) {
    return base::Error(made_private.error().kind(),
                       "Failed to open catalog DB " + base::path_to_text(database_path))
        .with_cause(std::move(made_private).error());
  }
  auto opened = db::Connection::open(database_path);
  if (!opened) {
    return base::Error(opened.error().kind(),
                       "Failed to open catalog DB " + base::path_to_text(database_path))
        .with_cause(std::move(opened).error());
  }
  // On a full disk the catalog still opens for reading: the user's data stays in view, and each
  // write answers that the disk is full.
  auto readable = db::readable_on_full_disk(std::move(*opened), database_path);
  if (!readable) {
    return base::Error(readable.error().kind(),
                       "Failed to open catalog DB " + base::path_to_text(database_path))
        .with_cause(std::move(readable).error());
  }
  return readable;
}

// The whole schema bootstrap, in order; the first failing step ends it and undoes every step.
// Other processes may open the same vault at the same moment: the steps run in one exclusive
// transaction, so no two of them add the same column and the migration level never steps back.
// The connection settings cannot change inside a transaction, so they come first.
base::Result<void> bootstrap_schema(db::Connection& connection, const fs::path& database_path,
                                    std::uint64_t now_ms) {
  TRY(run_connection_settings(connection));
  db::Transaction transaction = TRY(db::Transaction::begin_exclusive(connection));
  TRY(run_core_tables(connection));
  TRY(run_migrations(connection, database_path));
  TRY(init_superapp_schema(connection));
  TRY(init_suite_schema(connection, now_ms));
  TRY(init_brain_schema(connection));
  TRY(init_anonim_schema(connection));
  return transaction.commit();
}

// Damage found on the running catalog (SQLite's report on the service's connection, or the
// background page check): the catalog is marked for the check at the next open, which sets it
// aside and recovers it, and the notice says so now. The open connection is not swapped under
// the modules that use it.
void report_running_damage(const std::weak_ptr<VaultShared>& weak, const fs::path& database_path,
                           const std::string& message) {
  const std::shared_ptr<VaultShared> shared = weak.lock();
  if (shared == nullptr) return;
  std::lock_guard lock(shared->notices_mutex);
  if (shared->check_notice) return;
  shared->check_notice = CatalogRecovery{
      .damage = CatalogDamage::check_pending, .file = database_path, .reason = message};
  auto marked = mark_catalog_for_check(database_path, message);
  base::log_warn("catalog damage reported, marked for recovery at the next start",
                 {{"file", database_path},
                  {"reason", message},
                  {"marked", marked ? std::string("yes") : marked.error().to_string()}});
}

void watch_catalog_damage(db::Connection& connection, const std::shared_ptr<VaultShared>& shared,
                          const fs::path& database_path) {
  connection.set_damage_listener(
      [weak = std::weak_ptr<VaultShared>(shared), database_path](const std::string& message) {
        report_running_damage(weak, database_path, message);
      });
}

// The cell of the one connection. When the last manager lets it go, the background check (if
// any) is stopped first, then the connection closes, and when no other open holds the catalog
// and nothing marked it as damaged, it is stamped as closed cleanly, so that the next open needs
// only the cheap check. A background check cut short by the stop starts again at that open: a
// service that runs long enough finishes it.
std::shared_ptr<DatabaseCell> make_database_cell(std::unique_ptr<db::Connection> connection,
                                                 const fs::path& database_path,
                                                 std::optional<CatalogUsers> users,
                                                 std::unique_ptr<CatalogBackgroundCheck> check) {
  struct CellClose {
    std::optional<CatalogUsers> users;
    std::unique_ptr<CatalogBackgroundCheck> background;
  };
  auto state = std::make_shared<CellClose>(std::move(users), std::move(check));
  return std::shared_ptr<DatabaseCell>(
      new DatabaseCell(std::move(connection)), [database_path, state](DatabaseCell* cell) {
        if (state->background != nullptr) state->background->stop();
        bool open = false;
        {
          DatabaseCell::Lock lock = cell->lock();
          open = !lock.poisoned() && *lock != nullptr;
        }
        // Under the folder's lock, so that no open joins between the test and the stamp.
        [[maybe_unused]] auto files_locked = lock_vault_files(database_path.parent_path());
        delete cell;
        if (!open || !state->users || !state->users->alone()) return;
        if (catalog_check_mark(database_path)) return;
        if (auto stamped = stamp_clean_catalog_close(database_path); !stamped) {
          base::log_warn("catalog clean close not stamped",
                         {{"file", database_path}, {"error", stamped.error()}});
        }
      });
}

// Ends a recovery: the notice gets what came back, then the note and the mark go (a stop before
// this point takes the recovery up again at the next open).
base::Result<void> finish_recovery(db::Connection& connection, CatalogRecovery& recovery) {
  TRY(salvage_catalog(connection, recovery));
  recovery.finished = true;
  TRY(write_catalog_notice(recovery));
  TRY(base::forget_set_aside(recovery.file));
  TRY(clear_catalog_check_mark(recovery.file));
  base::log_warn("damaged catalog replaced", {{"message", catalog_recovery_message(recovery)}});
  return base::ok();
}

// Sealed data whose key file is gone: said at every start until the file is back.
std::optional<std::string> key_file_notice(db::Connection& connection, const fs::path& vault_dir) {
  std::error_code error;
  if (fs::exists(vault_dir / kVaultMetaFileName, error) || error) return std::nullopt;
  auto sealed = sealed_data_without_key_file(connection, vault_dir);
  if (!sealed) {
    base::log_warn("sealed data not counted", {{"error", sealed.error()}});
    return std::nullopt;
  }
  if (*sealed) base::log_warn("vault key file missing", {{"message", **sealed}});
  return std::move(*sealed);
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
  // Opens of one vault by several processes take turns: switching a new database to WAL needs
  // the file to itself, which SQLite refuses at once (without waiting) to a second opener, and
  // only one of them may set a damaged catalog aside. The exclusive transaction below guards the
  // schema even against a process that skips the lock; a folder where the lock file cannot be
  // made is opened without it.
  [[maybe_unused]] auto files_locked = lock_vault_files(vault_dir);
  // A catalog as the last clean close left it gets the cheap check now and the full one in the
  // background; any other (an unclean stop, a change since, a new SQLite) the full one now.
  std::optional<CatalogUsers> users;
  if (auto joined = CatalogUsers::join(database_path)) {
    users = std::move(*joined);
  } else {
    base::log_warn("catalog users not counted", {{"error", joined.error()}});
  }
  const CatalogCheckDepth depth =
      users ? catalog_check_depth(database_path, *users) : CatalogCheckDepth::full;
  auto shared = std::make_shared<VaultShared>();
  shared->clock = options.clock;
  const std::uint64_t now = options.clock != nullptr ? options.clock->now_ms() : base::unix_ms();
  // Before anything creates or opens "catalog.db": SQLite would take an emptied file for a new
  // database, and a damaged one would refuse every start.
  std::optional<CatalogRecovery> recovery = TRY(set_damaged_catalog_aside(vault_dir));
  std::unique_ptr<db::Connection> connection;
  if (!recovery && catalog_missing_beside_data(vault_dir)) {
    // The catalog was deleted beside the vault's data: no new one until the user asks for it.
    shared->missing_notice =
        CatalogRecovery{.damage = CatalogDamage::missing, .file = database_path};
    base::log_warn("catalog missing",
                   {{"message", catalog_recovery_message(*shared->missing_notice)}});
  } else {
    connection = std::make_unique<db::Connection>(TRY(open_catalog(vault_dir, database_path)));
  }
  // The one connection reads the schema first: a file SQLite finds malformed is closed, set
  // aside, and a fresh catalog opened in its place, unless a newer SQLite wrote it (a newer
  // version's catalog, refused and left as it is). One whose schema reads but whose pages do not
  // (or that SQLite found damaged while the last run used it) is set aside the same way.
  if (!recovery && connection != nullptr) {
    std::optional<std::string> damage = catalog_schema_damage(*connection);
    if (damage) {
      connection.reset();
      if (std::optional<base::Error> newer = newer_catalog_refusal(database_path, *damage)) {
        return std::move(*newer);
      }
    } else if ((damage = catalog_page_damage(*connection, database_path, depth))) {
      connection.reset();
    }
    if (damage) {
      recovery = TRY(set_unreadable_catalog_aside(vault_dir, *damage));
      connection = std::make_unique<db::Connection>(TRY(open_catalog(vault_dir, database_path)));
    }
  }

  shared->checkpoint = std::make_unique<db::BackgroundCheckpoint>(database_path);
  if (connection != nullptr) {
    TRY(bootstrap_schema(*connection, database_path, now));
    if (recovery) {
      TRY(finish_recovery(*connection, *recovery));
      shared->catalog_recovery = std::make_shared<const CatalogRecovery>(*recovery);
    }
    shared->recovery_notice = read_catalog_notice(database_path);
    shared->key_file_notice = key_file_notice(*connection, vault_dir);
    watch_catalog_damage(*connection, shared, database_path);
  }
  // The recovery's fresh catalog, a new one and a fully checked one need no check later.
  // Another open's check covers the catalog while it holds it.
  const bool checked =
      depth == CatalogCheckDepth::full || recovery.has_value() || (users && !users->first());
  std::unique_ptr<CatalogBackgroundCheck> background;
  if (!checked && connection != nullptr) {
    background = std::make_unique<CatalogBackgroundCheck>(
        database_path,
        [weak = std::weak_ptr<VaultShared>(shared), database_path](const std::string& message) {
          report_running_damage(weak, database_path, message);
        });
  }

  VaultManager vault;
  vault.vault_dir_ = vault_dir;
  vault.conn_ = make_database_cell(std::move(connection), database_path, std::move(users),
                                   std::move(background));
  vault.dek_ = std::make_shared<Guarded<std::optional<DataKey>>>();
  vault.last_activity_ms_ = std::make_shared<Guarded<std::uint64_t>>(now);
  vault.auto_lock_minutes_ =
      std::make_shared<Guarded<std::uint32_t>>(read_auto_lock_minutes_at_open(vault_dir));
  vault.shared_ = std::move(shared);
  return vault;
}

base::Result<void> VaultManager::create_empty_catalog() {
  const fs::path database_path = vault_dir_ / kCatalogDbFileName;
  VaultShared& shared = *shared_;
  [[maybe_unused]] auto files_locked = lock_vault_files(vault_dir_);
  DatabaseCell::Lock cell = conn_->lock();
  if (cell.poisoned()) return vault_db_lock_poisoned();
  if (*cell != nullptr) {
    return base::Error::conflict(
        "A katal\u00f3gus adatb\u00e1zis nem hi\u00e1nyzik, nincs mit l\u00e9trehozni. (The "
        "catalog database is not missing; there is nothing to create.)");
  }
  if (base::sys::lstat(database_path)) {
    return base::Error::conflict(
        "A katal\u00f3gus adatb\u00e1zis (" + base::path_to_text(database_path) +
        ") id\u0151k\u00f6zben visszaker\u00fclt: ind\u00edtsa \u00fajra a "
        "szolg\u00e1ltat\u00e1st, hogy azt nyissa meg. (The catalog database " +
        base::path_to_text(database_path) +
        " has been put back meanwhile: restart the service to open it.)");
  }
  auto connection = std::make_unique<db::Connection>(TRY(open_catalog(vault_dir_, database_path)));
  if (auto made = bootstrap_schema(*connection, database_path, now_ms()); !made) {
    // No half-made catalog is left to pass for the user's at the next start.
    connection.reset();
    for (std::string_view suffix : {"", "-wal", "-shm"}) {
      fs::path file = database_path;
      file += suffix;
      (void)base::sys::unlink(file);
    }
    return made;
  }
  watch_catalog_damage(*connection, shared_, database_path);
  *cell = std::move(connection);
  std::lock_guard lock(shared.notices_mutex);
  shared.missing_notice.reset();
  base::log_warn("empty catalog created in place of the missing one", {{"file", database_path}});
  return base::ok();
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
  if (*lock == nullptr) {
    // The catalog was missing at open and none has been made yet.
    return base::store_unavailable_error(catalog_recovery_message(CatalogRecovery{
        .damage = CatalogDamage::missing, .file = vault_dir_ / kCatalogDbFileName}));
  }
  return DatabaseLock(std::move(lock));
}

base::Result<std::uint32_t> VaultManager::schema_version() {
  DatabaseLock lock = TRY(lock_database(DatabaseUser::vault_core));
  return get_schema_version(lock.connection());
}

}  // namespace varmello::vault
