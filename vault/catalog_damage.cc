#include "vault/catalog_damage_internal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/set_aside.h"
#include "base/set_aside_note.h"
#include "base/sqlite_file_header.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/catalog_notice_internal.h"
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
    // The record of the catalog's opens and of its last clean close hold no data either.
    if (name == std::string(kCatalogDbFileName) + ".users") continue;
    if (name == std::string(kCatalogDbFileName) + ".clean") continue;
    if (name == std::string(kCatalogDbFileName) + ".clean.held") continue;
    if (name == std::string(kCatalogDbFileName) + "-wal") {
      std::error_code size_error;
      if (entry.file_size(size_error) == 0 && !size_error) continue;
    }
    return true;
  }
  // A folder that cannot be listed: the file is not known to be new, so it is kept.
  return static_cast<bool>(error);
}

// Whether the vault folder holds what only a vault that had a catalog holds: its keys, its sealed
// containers, a write-ahead log with frames. Settings alone are not enough (a folder may be given
// them before its first open), nor is the transfer journal (a store of its own, which a first
// start may find there).
bool holds_vault_data(const fs::path& vault_dir) {
  std::error_code error;
  for (std::string_view name :
       {"vault-meta.json", "connect_seal.key", "cloud_sync_key.bin", "remote_p2p.key"}) {
    if (fs::exists(fs::symlink_status(vault_dir / name, error))) return true;
  }
  if (!fs::is_empty(vault_dir / "containers", error) && !error) return true;
  const fs::path log = with_suffix(vault_dir / kCatalogDbFileName, "-wal");
  error.clear();
  const std::uintmax_t log_size = fs::file_size(log, error);
  return !error && log_size > 0;
}

// Reads the first bytes of `file`; fewer when it is shorter. A file that cannot be opened or read
// is the error: its bytes are not known to be wrong.
base::Result<std::string> read_prefix(const fs::path& file, std::size_t size) {
  base::UniqueFd fd = TRY(base::sys::open(file, O_RDONLY | O_CLOEXEC));
  std::string bytes(size, '\0');
  bytes.resize(TRY(base::sys::pread(fd.get(), bytes, 0)));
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

// What the clean close stamps of the catalog file, one line: SQLite's version, the file's size,
// inode and modification time (to the nanosecond), the size of its log, and its header in hex.
constexpr std::string_view kCleanStampSuffix = ".clean";
// The stamp while opens hold the catalog: moved aside by the first open rather than removed, so
// that a last close that finds the file still as it says puts it back without writing and syncing
// a new one (a search run as its own process writes nothing).
constexpr std::string_view kHeldStampSuffix = ".clean.held";
std::atomic<std::uint64_t> full_checks_at_open{0};

base::Result<std::string> catalog_file_stamp(const fs::path& database_path) {
  const struct stat status = TRY(base::sys::lstat(database_path));
  if (!S_ISREG(status.st_mode)) {
    return base::Error::invalid("catalog.db is not a regular file");
  }
  std::uintmax_t log_size = 0;
  std::error_code error;
  if (fs::exists(with_suffix(database_path, "-wal"), error)) {
    log_size = fs::file_size(with_suffix(database_path, "-wal"), error);
  }
  const std::string header = TRY(read_prefix(database_path, 100));
  std::string hex;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned char byte : header) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return std::to_string(sqlite3_libversion_number()) + " " + std::to_string(status.st_size) + " " +
         std::to_string(status.st_ino) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(log_size) + " " + hex + "\n";
}

struct Damage {
  CatalogDamage kind;
  std::string reason;
};

base::Result<std::optional<Damage>> find_damage(const fs::path& vault_dir,
                                                const fs::path& database_path) {
  auto status = base::sys::lstat(database_path);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;  // new, or the open says why
  if (status->st_size == 0) {
    if (!holds_other_state(vault_dir)) return std::nullopt;
    return Damage{CatalogDamage::emptied, "catalog.db is empty (0 bytes) beside the vault's data"};
  }
  auto prefix = read_prefix(database_path, 100);
  if (!prefix) return catalog_access_error(database_path, std::move(prefix).error());
  const std::string& header = *prefix;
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
  recovery.finished = false;
  // The note lets an open cut short take the recovery up again; the notice tells the user of it
  // at every start until dismissed, whichever start finishes it.
  auto noted = base::note_set_aside(database_path, *aside, kind, recovery.reason);
  if (noted) noted = write_catalog_notice(recovery);
  if (!noted) {
    // Without the note a failed open would leave the copy forgotten: everything goes back as it
    // was, and the next open sets it aside again.
    (void)base::forget_set_aside(database_path);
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
        .finished = false,
    });
  }
  std::optional<Damage> damage = TRY(find_damage(vault_dir, database_path));
  if (!damage) return std::optional<CatalogRecovery>();
  return std::optional<CatalogRecovery>(TRY(set_aside(database_path, std::move(*damage))));
}

std::optional<std::string> catalog_schema_damage(db::Connection& connection) {
  return schema_damage(connection.handle());
}

std::optional<std::string> catalog_page_damage(db::Connection& connection,
                                               const fs::path& database_path,
                                               CatalogCheckDepth depth) {
  if (std::optional<std::string> mark = catalog_check_mark(database_path)) {
    return "SQLite reported damage while the service ran: " + *mark;
  }
  if (depth == CatalogCheckDepth::cheap) return std::nullopt;
  full_checks_at_open.fetch_add(1, std::memory_order_relaxed);
  return catalog_quick_check(connection.handle());
}

std::optional<std::string> catalog_quick_check(sqlite3* handle) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &statement, nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  std::optional<std::string> damage;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const std::string_view finding = text != nullptr ? text : "";
    if (finding != "ok") damage = "quick_check: " + std::string(finding);
  } else if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) {
    damage = std::string(sqlite3_errmsg(handle));
  }
  sqlite3_finalize(statement);
  return damage;
}

std::uint64_t catalog_full_checks_at_open() {
  return full_checks_at_open.load(std::memory_order_relaxed);
}

base::Result<CatalogUsers> CatalogUsers::join(const fs::path& database_path) {
  base::UniqueFd fd = TRY(base::sys::open(with_suffix(database_path, ".users"),
                                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  const bool first = static_cast<bool>(base::sys::flock(fd.get(), LOCK_EX | LOCK_NB));
  TRY(base::sys::flock(fd.get(), LOCK_SH));
  return CatalogUsers(std::move(fd), first);
}

bool CatalogUsers::alone() const {
  return static_cast<bool>(base::sys::flock(fd_.get(), LOCK_EX | LOCK_NB));
}

CatalogCheckDepth catalog_check_depth(const fs::path& database_path, const CatalogUsers& users) {
  if (!users.first()) return CatalogCheckDepth::cheap;
  const fs::path stamp_file = with_suffix(database_path, kCleanStampSuffix);
  const fs::path held_file = with_suffix(database_path, kHeldStampSuffix);
  auto stamp = base::read_file(stamp_file);
  // A stamp held aside by an open that never closed says nothing of the file now.
  if (!stamp) {
    (void)base::sys::unlink(held_file);
    return CatalogCheckDepth::full;
  }
  auto now = catalog_file_stamp(database_path);
  if (!now || *now != *stamp) {
    (void)base::sys::unlink(stamp_file);
    (void)base::sys::unlink(held_file);
    return CatalogCheckDepth::full;
  }
  if (!base::sys::rename(stamp_file, held_file)) (void)base::sys::unlink(stamp_file);
  return CatalogCheckDepth::cheap;
}

base::Result<void> stamp_clean_catalog_close(const fs::path& database_path) {
  const fs::path stamp_file = with_suffix(database_path, kCleanStampSuffix);
  const fs::path held_file = with_suffix(database_path, kHeldStampSuffix);
  // Nothing wrote the file since the first open moved its stamp aside: that stamp, written and
  // synced by an earlier close, still says what the file is. Should the rename back not reach
  // the disk, the next open finds no stamp and checks every page.
  if (auto held = base::read_file(held_file)) {
    auto now = catalog_file_stamp(database_path);
    if (now && *now == *held && base::sys::rename(held_file, stamp_file)) return base::ok();
  }
  base::UniqueFd fd = TRY(base::sys::open(database_path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat status = TRY(base::sys::fstat(fd.get()));
  struct timespec back = status.st_mtim;
  back.tv_sec -= 1;
  TRY(base::sys::set_modification_time(fd.get(), back));
  const std::string stamp = TRY(catalog_file_stamp(database_path));
  TRY(base::write_file_atomic(stamp_file, stamp, base::FileMode::private_0600));
  (void)base::sys::unlink(held_file);
  return base::ok();
}

bool catalog_missing_beside_data(const fs::path& vault_dir) {
  const fs::path database_path = vault_dir / kCatalogDbFileName;
  auto status = base::sys::lstat(database_path);
  if (status || status.error().kind() != base::ErrorKind::not_found) return false;
  return holds_vault_data(vault_dir);
}

base::Error catalog_access_error(const fs::path& database_path, base::Error cause) {
  const std::string file = base::path_to_text(database_path);
  const base::ErrorKind kind = cause.kind();
  return base::Error(
             kind, "A katal\u00f3gus adatb\u00e1zis (" + file +
                       ") nem nyithat\u00f3 meg. Ellen\u0151rizze a f\u00e1jl tulajdonos\u00e1t "
                       "\u00e9s jogosults\u00e1gait: a szolg\u00e1ltat\u00e1st futtat\u00f3 "
                       "felhaszn\u00e1l\u00f3nak olvasnia \u00e9s \u00edrnia kell (egy sudo-val "
                       "ind\u00edtott fut\u00e1s a root tulajdon\u00e1ban hagyhatta). A f\u00e1jl "
                       "\u00e9rintetlen marad. (The catalog database " +
                       file +
                       " cannot be opened. Check the file's owner and permissions: the user "
                       "running the service must be able to read and write it (a start with sudo "
                       "may have left it owned by root). The file is left as it is.)")
      .with_cause(std::move(cause));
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
  if (recovery.damage == CatalogDamage::missing) {
    return "A katal\u00f3gus adatb\u00e1zis (" + file +
           ") hi\u00e1nyzik, pedig a sz\u00e9f mapp\u00e1j\u00e1ban ott vannak a kulcsai \u00e9s "
           "m\u00e1s t\u00e1rol\u00f3i: a jegyzetek, a n\u00e9vjegyek, a sz\u00e9f titkai \u00e9s "
           "a t\u00f6bbi modul adatai addig nem \u00e9rhet\u0151k el. Ha van ment\u00e9se, tegye "
           "vissza a f\u00e1jlt, \u00e9s ind\u00edtsa \u00fajra a szolg\u00e1ltat\u00e1st; ha "
           "nincs, ind\u00edtson \u00fcres katal\u00f3gussal. (The catalog database " +
           file +
           " is missing although the vault folder holds its keys and other stores: notes, "
           "contacts, the vault's secrets and the other modules' data are unavailable until "
           "then. If you have a backup, put the file back and restart the service; if not, "
           "start with an empty catalog.)";
  }
  if (recovery.damage == CatalogDamage::check_pending) {
    return "Az SQLite s\u00e9r\u00fcl\u00e9st tal\u00e1lt a katal\u00f3gus adatb\u00e1zisban (" +
           file + ") (" + recovery.reason +
           "): a k\u00f6vetkez\u0151 ind\u00edt\u00e1skor a szolg\u00e1ltat\u00e1s "
           "f\u00e9lreteszi a f\u00e1jlt, \u00e9s t\u00e1bl\u00e1nk\u00e9nt "
           "helyre\u00e1ll\u00edtja, ami olvashat\u00f3. Ind\u00edtsa \u00fajra a programot. "
           "(SQLite found damage in the catalog database " +
           file + " (" + recovery.reason +
           "): at the next start the service sets the file aside and recovers what reads, table "
           "by table. Restart the program.)";
  }
  // What came back, and of how many rows found, in both languages; where the rows are found
  // (the file or its log) is `where`. A notice an earlier version wrote has no count of the rows
  // found: it then says what came back alone.
  const auto recovered = [&](std::string_view where_hu, std::string_view where_en) {
    const std::string tables = std::to_string(recovery.tables_recovered);
    const std::string rows = std::to_string(recovery.rows_recovered);
    const std::string found = std::to_string(recovery.rows_found);
    if (recovery.rows_found == 0 || recovery.rows_found < recovery.rows_recovered) {
      return std::pair{"helyre\u00e1ll\u00edtva " + tables + " t\u00e1bla " + rows + " sora",
                       "recovered " + rows + " rows of " + tables + " tables"};
    }
    return std::pair{"helyre\u00e1ll\u00edtva " + tables + " t\u00e1bla " + rows + " sora a " +
                         std::string(where_hu) + " tal\u00e1lt " + found + " sorb\u00f3l",
                     "recovered " + rows + " of the " + found + " rows found in the " +
                         std::string(where_en) + ", from " + tables + " tables"};
  };
  if (recovery.damage == CatalogDamage::emptied && recovery.log_pages > 0) {
    const std::string log = aside + "-wal";
    const auto [hu, en] = recovered("napl\u00f3ban", "log");
    return "A katal\u00f3gus adatb\u00e1zis (" + file +
           ") \u00fcres volt (0 b\u00e1jt), pedig a sz\u00e9f kor\u00e1bban adatot t\u00e1rolt: "
           "f\u00e9lretett\u00fck ide: " +
           aside + "; a mellette maradt napl\u00f3b\u00f3l (" + log + ") " + hu +
           ". (The catalog database " + file +
           " was empty (0 bytes) although the vault held data: it was set aside as " + aside +
           "; from the log left beside it (" + log + ") " + en + ".)";
  }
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
  const auto [hu, en] = recovered("f\u00e1jlban", "file");
  return "A katal\u00f3gus adatb\u00e1zis (" + file + ") s\u00e9r\u00fclt volt (" +
         recovery.reason + "): f\u00e9lretett\u00fck ide: " + aside + "; " + hu +
         ". (The catalog database " + file + " was damaged (" + recovery.reason +
         "): it was set aside as " + aside + "; " + en + ".)";
}

}  // namespace varmello::vault
