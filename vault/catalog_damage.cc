#include "vault/catalog_damage_internal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "base/log.h"
#include "base/set_aside.h"
#include "base/set_aside_note.h"
#include "base/sqlite_file_header.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr std::array<std::string_view, 2> kCompanions = {"-wal", "-shm"};

fs::path with_suffix(const fs::path& file, std::string_view suffix) {
  fs::path out = file;
  out += suffix;
  return out;
}

// Whether the vault folder holds anything written after a first open besides the catalog: a
// key or settings file, the transfer journal's folder, a write-ahead log with frames. The lock
// file and the shared-memory index hold no data; an empty log holds none either.
bool holds_other_state(const fs::path& vault_dir) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(vault_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name == kCatalogDbFileName || name == kVaultLockFileName) continue;
    if (name == std::string(kCatalogDbFileName) + "-shm") continue;
    if (name == std::string(kCatalogDbFileName) + "-wal") {
      std::error_code size_error;
      if (entry.file_size(size_error) == 0 && !size_error) continue;
    }
    return true;
  }
  // A folder that cannot be listed: the file is not known to be new, so it is kept.
  return static_cast<bool>(error);
}

// Reads the first bytes of `file`; fewer when it is shorter.
std::string read_prefix(const fs::path& file, std::size_t size) {
  auto fd = base::sys::open(file, O_RDONLY | O_CLOEXEC);
  if (!fd) return {};
  std::string bytes(size, '\0');
  auto read = base::sys::pread(fd->get(), bytes, 0);
  bytes.resize(read ? *read : 0);
  return bytes;
}

// SQLite's own verdict on the schema, read on the connection the vault goes on with (a second
// connection just for the check would cost a second open and, at its close, a checkpoint): the
// message when reading it finds the file is not a database or is malformed; nothing when it
// reads or fails for another reason (a lock, a full disk, a permission), which the schema
// bootstrap then reports.
std::optional<std::string> schema_damage(sqlite3* handle) {
  const int rc =
      sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) {
    return std::string(sqlite3_errmsg(handle));
  }
  return std::nullopt;
}

struct Damage {
  CatalogDamage kind;
  std::string reason;
};

std::optional<Damage> find_damage(const fs::path& vault_dir, const fs::path& database_path) {
  auto status = base::sys::lstat(database_path);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;  // new, or the open says why
  if (status->st_size == 0) {
    if (!holds_other_state(vault_dir)) return std::nullopt;
    return Damage{CatalogDamage::emptied, "catalog.db is empty (0 bytes) beside the vault's data"};
  }
  const std::string header = read_prefix(database_path, 100);
  if (header.size() < 100) {
    return Damage{CatalogDamage::damaged, "catalog.db is shorter than a database header"};
  }
  if (std::string_view(header).substr(0, kSqliteMagic.size()) != kSqliteMagic) {
    return Damage{CatalogDamage::damaged, "catalog.db does not start with an SQLite header"};
  }
  return std::nullopt;
}

// Renames the catalog's "-wal" and "-shm" to the set-aside name's, so that SQLite pairs them
// with the copy and never with the fresh catalog.
base::Result<void> move_companions(const fs::path& database_path, const fs::path& aside) {
  for (std::string_view suffix : kCompanions) {
    const fs::path companion = with_suffix(database_path, suffix);
    if (!base::sys::lstat(companion)) continue;
    auto moved = base::sys::rename(companion, with_suffix(aside, suffix));
    if (!moved && suffix == "-shm") moved = base::sys::unlink(companion);  // an index only
    if (!moved) return std::move(moved).error();
  }
  return base::ok();
}

base::Result<CatalogRecovery> set_aside(const fs::path& database_path, Damage damage) {
  auto aside = base::set_damaged_file_aside(database_path, damage.reason);
  if (!aside) {
    return base::Error(aside.error().kind(), "Cannot set the damaged catalog " +
                                                 base::path_to_text(database_path) + " aside")
        .with_cause(std::move(aside).error());
  }
  if (auto moved = move_companions(database_path, *aside); !moved) {
    // The catalog goes back to its log rather than leaving the log to a fresh catalog.
    (void)base::sys::rename(*aside, database_path);
    return base::Error(moved.error().kind(), "Cannot set the log of the damaged catalog " +
                                                 base::path_to_text(database_path) + " aside")
        .with_cause(std::move(moved).error());
  }
  CatalogRecovery recovery{
      .damage = damage.kind,
      .file = database_path,
      .set_aside = *aside,
      .reason = std::move(damage.reason),
  };
  const std::string_view kind = damage.kind == CatalogDamage::emptied ? "emptied" : "damaged";
  if (auto noted = base::note_set_aside(database_path, *aside, kind, recovery.reason); !noted) {
    // Without the note a failed open would leave the copy forgotten: everything goes back as it
    // was, and the next open sets it aside again.
    (void)move_companions(*aside, database_path);
    (void)base::sys::rename(*aside, database_path);
    return base::Error(noted.error().kind(), "Cannot set the damaged catalog " +
                                                 base::path_to_text(database_path) + " aside")
        .with_cause(std::move(noted).error());
  }
  return recovery;
}

}  // namespace

base::Result<std::optional<CatalogRecovery>> set_damaged_catalog_aside(const fs::path& vault_dir) {
  const fs::path database_path = vault_dir / kCatalogDbFileName;
  // An earlier open set the damaged file aside and failed before the fresh catalog was made:
  // the catalog there now is that unfinished fresh one.
  if (std::optional<base::NotedSetAside> noted = base::noted_set_aside(database_path)) {
    return std::optional<CatalogRecovery>(CatalogRecovery{
        .damage = noted->kind == "emptied" ? CatalogDamage::emptied : CatalogDamage::damaged,
        .file = database_path,
        .set_aside = std::move(noted->set_aside),
        .reason = std::move(noted->reason),
    });
  }
  std::optional<Damage> damage = find_damage(vault_dir, database_path);
  if (!damage) return std::optional<CatalogRecovery>();
  return std::optional<CatalogRecovery>(TRY(set_aside(database_path, std::move(*damage))));
}

std::optional<std::string> catalog_schema_damage(db::Connection& connection) {
  return schema_damage(connection.handle());
}

std::optional<base::Error> newer_catalog_refusal(const fs::path& database_path,
                                                 const std::string& damage) {
  const std::optional<std::uint32_t> writer = base::sqlite_last_writer(database_path);
  const auto running = static_cast<std::uint32_t>(sqlite3_libversion_number());
  if (!writer || *writer <= running) return std::nullopt;
  const std::string file = base::path_to_text(database_path);
  const std::string version = base::sqlite_version_text(*writer);
  return base::Error::conflict(
             "A katal\u00f3gus adatb\u00e1zist (" + file +
             ") a program egy \u00fajabb verzi\u00f3ja \u00edrta (SQLite " + version +
             "), \u00e9s ez a verzi\u00f3 (SQLite " + base::sqlite_version_text(running) +
             ") nem tudja olvasni a szerkezet\u00e9t; a f\u00e1jl \u00e9rintetlen marad. "
             "Ind\u00edtsa az \u00fajabb verzi\u00f3t. (The catalog database " +
             file + " was written by a newer version of the program (SQLite " + version +
             ") whose schema this version (SQLite " + base::sqlite_version_text(running) +
             ") cannot read; it is left as it is. Start the newer version to use it.)")
      .with_cause(base::Error::invalid(damage));
}

base::Result<CatalogRecovery> set_unreadable_catalog_aside(const fs::path& vault_dir,
                                                           const std::string& damage) {
  return set_aside(vault_dir / kCatalogDbFileName,
                   Damage{CatalogDamage::damaged, "catalog.db: " + damage});
}

const CatalogRecovery* catalog_recovery(const VaultManager& vault) {
  return vault.shared_state().catalog_recovery.get();
}

std::string catalog_recovery_message(const CatalogRecovery& recovery) {
  const std::string file = base::path_to_text(recovery.file);
  const std::string aside = base::path_to_text(recovery.set_aside);
  if (recovery.damage == CatalogDamage::emptied) {
    return "A katal\u00f3gus adatb\u00e1zis (" + file +
           ") \u00fcres volt (0 b\u00e1jt), pedig a sz\u00e9f kor\u00e1bban adatot t\u00e1rolt: "
           "f\u00e9lretett\u00fck ide: " +
           aside +
           ", \u00e9s \u00fcres katal\u00f3gussal indult a szolg\u00e1ltat\u00e1s. (The "
           "catalog database " +
           file + " was empty (0 bytes) although the vault held data: it was set aside as " +
           aside + " and the service started with an empty catalog.)";
  }
  const std::string tables = std::to_string(recovery.tables_recovered);
  const std::string rows = std::to_string(recovery.rows_recovered);
  return "A katal\u00f3gus adatb\u00e1zis (" + file + ") s\u00e9r\u00fclt volt (" +
         recovery.reason + "): f\u00e9lretett\u00fck ide: " + aside + "; helyre\u00e1ll\u00edtva " +
         tables + " t\u00e1bla " + rows + " sora. (The catalog database " + file +
         " was damaged (" + recovery.reason + "): it was set aside as " + aside + "; recovered " +
         rows + " rows of " + tables + " tables.)";
}

}  // namespace varmello::vault
