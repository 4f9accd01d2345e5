#pragma once
// The two steps of VaultManager::open for a damaged "catalog.db" (see catalog_recovery.h): the
// check and set-aside before SQLite opens the file, and the copy of what still reads into the
// fresh catalog after the schema bootstrap.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/syscall.h"
#include "vault/catalog_recovery.h"

struct sqlite3;

namespace varmello::vault {

namespace db {
class Connection;
}

// Checks the file "catalog.db" in `vault_dir` (under the vault folder's lock, before any
// connection) and, when it is emptied or holds no SQLite header, renames it with its "-wal" and
// "-shm" beside it. Every set-aside is noted beside the catalog (base/set_aside_note.h) until
// the open has made the fresh catalog and copied the rows back: while the note is there, this
// answers the noted recovery, and the catalog it finds is the fresh one an interrupted open left.
// Nothing when the file is missing (a new vault) or looks like a database; an error when a damaged
// file cannot be set aside (then it must be left alone rather than replaced).
base::Result<std::optional<CatalogRecovery>> set_damaged_catalog_aside(
    const std::filesystem::path& vault_dir);

// How far the open looks into the pages of a catalog whose schema reads.
enum class CatalogCheckDepth {
  full,   // `PRAGMA quick_check` over every page
  cheap,  // the mark of damage seen while running, the header and the schema (read already)
};

// Why the catalog open on `connection`, whose schema reads, must still be set aside: SQLite
// reported damage on it while the service ran (catalog_notice_internal.h), or, at `full` depth,
// `PRAGMA quick_check` finds pages that do not read. Nothing when neither.
std::optional<std::string> catalog_page_damage(db::Connection& connection,
                                               const std::filesystem::path& database_path,
                                               CatalogCheckDepth depth = CatalogCheckDepth::full);

// `PRAGMA quick_check` on `handle`: its first finding, or SQLite's message when the check meets
// a page that does not read; nothing when it answers "ok" or fails for another reason (a lock,
// a full disk, an interruption).
std::optional<std::string> catalog_quick_check(sqlite3* handle);

// How many full page checks the opens of this process have run (the background check aside).
std::uint64_t catalog_full_checks_at_open();

// The opens of the catalog at `database_path` that are still open, in this process and others:
// each holds a shared lock on "catalog.db.users" from its open to its close (the kernel lets it go
// with a process that ends without closing). Taken and tested under the vault folder's lock.
class CatalogUsers {
 public:
  static base::Result<CatalogUsers> join(const std::filesystem::path& database_path);
  // Whether no other open held the catalog when this one joined (or, at the close, still holds it).
  bool first() const { return first_; }
  bool alone() const;

 private:
  explicit CatalogUsers(base::UniqueFd fd, bool first) : fd_(std::move(fd)), first_(first) {}
  base::UniqueFd fd_;
  bool first_ = false;
};

// The depth the open needs for "catalog.db" at `database_path`. While another open holds the
// catalog, cheap: that open has checked it or is checking it, and what SQLite finds damaged on
// it is marked. For the first open, cheap only when the stamp of a clean close
// ("catalog.db.clean") is there and the file is still as that close left it (size, modification
// time, inode, header, no log with frames) under the same SQLite; full after an unclean stop (no
// stamp: the first open moves it aside to "catalog.db.clean.held", the last close puts it back or
// writes a new one), a change since, or an update of SQLite.
CatalogCheckDepth catalog_check_depth(const std::filesystem::path& database_path,
                                      const CatalogUsers& users);

// Written once the last connection to the catalog at `database_path` has closed (a clean stop):
// the file's modification time is set one second back, so that any later write, which sets it to
// the time of that write, tells from the stamp; then the stamp is written. When the file is still
// as the stamp the first open moved aside says (nothing wrote it), that stamp is put back instead.
base::Result<void> stamp_clean_catalog_close(const std::filesystem::path& database_path);

// Whether "catalog.db" is missing from `vault_dir` although the folder holds what only a vault
// that had a catalog holds (keys, sealed containers, a log with frames).
bool catalog_missing_beside_data(const std::filesystem::path& vault_dir);

// The error of a catalog that cannot be opened (its owner, its mode, the disk): it names the
// file and what to check, over `cause`. Such a file is left as it is.
base::Error catalog_access_error(const std::filesystem::path& database_path, base::Error cause);

// SQLite's message when the schema of the catalog open on `connection` does not read because
// the file is malformed or not a database; nothing when it reads (or fails for another reason).
std::optional<std::string> catalog_schema_damage(db::Connection& connection);

// When the catalog at `database_path`, whose schema SQLite could not read (`damage` is its
// message), was last written by a newer SQLite than the one this program runs (its header says
// so): the error that refuses it. Such a file is most likely a newer version's catalog, whose
// schema holds syntax this SQLite does not know, not a damaged one, and none of its rows would
// read: it is neither set aside nor replaced. Nothing for a file this SQLite or an older one
// wrote.
std::optional<base::Error> newer_catalog_refusal(const std::filesystem::path& database_path,
                                                 const std::string& damage);

// Sets aside, as set_damaged_catalog_aside does, the catalog whose schema SQLite could not read
// (`damage` is its message); every connection to it must be closed first.
base::Result<CatalogRecovery> set_unreadable_catalog_aside(const std::filesystem::path& vault_dir,
                                                           const std::string& damage);

// Copies the rows that read from the set-aside file into `fresh` (the new catalog, its schema in
// place) in one transaction, and counts them into `recovery`. A working copy beside it is read,
// never the set-aside file itself. A failure to copy is logged and leaves the fresh catalog as
// the bootstrap made it; a failure to write (the rows into the fresh catalog, or the working
// copy for want of room) is also the error, so that the open fails and the next one recovers.
base::Result<void> salvage_catalog(db::Connection& fresh, CatalogRecovery& recovery);

}  // namespace varmello::vault
