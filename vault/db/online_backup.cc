/*
 * Copies a database page by page through SQLite's backup API into a newly created file. start
 * opens the destination and ties a backup handle to both connections, step is then called until it
 * returns true, and finish ends the backup and closes the destination. The object owns both raw
 * handles, and a null backup handle marks a copy that has ended or been moved away.
 */
#include "vault/db/online_backup.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <string>
#include <utility>

#include "base/disk_full.h"
#include "base/syscall.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::db {
namespace {

// SQLite's failure on `handle` as an error: a full disk in the system's words, the rest as I/O.
base::Error backup_error(sqlite3* handle, int code, std::string_view what) {
  std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
  // A handle with no recorded failure answers "not an error", so the code's generic text replaces
  // it.
  if (message.empty() || message == "not an error") message = sqlite3_errstr(code);
  // Extended codes keep the primary one in the low byte: SQLITE_IOERR_WRITE, 778, gives 10,
  // SQLITE_IOERR.
  const int primary = code & 0xFF;
  const bool full =
      primary == SQLITE_FULL || (primary == SQLITE_IOERR && handle != nullptr &&
                                 base::is_disk_full_errno(sqlite3_system_errno(handle)));
  if (full) return base::disk_full_error(std::move(message));
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM) {
    return base::Error::permission(std::string(what) + ": " + message);
  }
  return base::Error::io(std::string(what) + ": " + message);
}

}  // namespace

base::Result<OnlineBackup> OnlineBackup::start(Connection& source,
                                               const std::filesystem::path& destination) {
  // c_str() would end at the NUL, so SQLite would open a different, shorter path.
  if (destination.native().find('\0') != std::string::npos) {
    return base::Error::invalid("path contains a NUL byte");
  }
  // Made here, exclusively and owner-only: the copy holds the user's data, and an existing file
  // is never written into.
  {
    auto created = base::sys::open(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!created) return std::move(created).error();
  }
  sqlite3* target = nullptr;
  // Without SQLITE_OPEN_CREATE this opens just the file made above; SQLite takes an empty file as
  // an empty database.
  int rc = sqlite3_open_v2(destination.c_str(), &target, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(target, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr,
                      nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is read before the close.
    base::Error error = backup_error(target, rc, "open " + destination.string());
    sqlite3_close(target);
    return error;
  }
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source.handle(), "main");
  if (backup == nullptr) {
    base::Error error = backup_error(target, sqlite3_errcode(target), "start the copy");
    sqlite3_close(target);
    return error;
  }
  return OnlineBackup(target, backup);
}

OnlineBackup::OnlineBackup(OnlineBackup&& other) noexcept
    : destination_(std::exchange(other.destination_, nullptr)),
      backup_(std::exchange(other.backup_, nullptr)) {}

OnlineBackup::~OnlineBackup() { release(); }

void OnlineBackup::release() {
  // The backup ends before its destination closes, since it still uses that connection. The
  // exchanges make a second call, or one on a moved-from object, do nothing.
  if (backup_ != nullptr) sqlite3_backup_finish(std::exchange(backup_, nullptr));
  if (destination_ != nullptr) sqlite3_close_v2(std::exchange(destination_, nullptr));
}

base::Result<bool> OnlineBackup::step(int pages) {
  if (backup_ == nullptr) return base::Error::internal("copy already finished");
  const int rc = sqlite3_backup_step(backup_, pages);
  if (rc == SQLITE_DONE) return true;
  // The source is busy with another process's write: the next step tries again.
  if (rc == SQLITE_OK || (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return false;
  return backup_error(destination_, rc, "copy the database");
}

int OnlineBackup::copied_pages() const {
  if (backup_ == nullptr) return 0;
  // With 100 pages and 30 remaining this gives 70; before the first step both counts are 0.
  return sqlite3_backup_pagecount(backup_) - sqlite3_backup_remaining(backup_);
}

int OnlineBackup::total_pages() const {
  return backup_ != nullptr ? sqlite3_backup_pagecount(backup_) : 0;
}

base::Result<void> OnlineBackup::finish() {
  if (backup_ == nullptr) return base::Error::internal("copy already finished");
  // Call this after step has returned true: SQLite answers OK here even when pages remain
  // uncopied.
  const int finished = sqlite3_backup_finish(std::exchange(backup_, nullptr));
  if (finished != SQLITE_OK) {
    base::Error error = backup_error(destination_, finished, "finish the copy");
    release();
    return error;
  }
  const int closed = sqlite3_close(std::exchange(destination_, nullptr));
  // The handle is already given up, so the text comes from the code alone.
  if (closed != SQLITE_OK) return backup_error(nullptr, closed, "close the copy");
  return base::ok();
}

}  // namespace varmello::vault::db
