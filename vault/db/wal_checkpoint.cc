#include "vault/db/wal_checkpoint.h"

#include <sqlite3.h>

#include <string>

#include "base/disk_full.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::db {

base::Result<void> checkpoint_and_truncate_log(Connection& connection) {
  int log_frames = 0;
  int copied_frames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                           &log_frames, &copied_frames);
  if (rc == SQLITE_OK) return base::ok();
  std::string message = sqlite3_errmsg(connection.handle());
  if ((rc & 0xFF) == SQLITE_FULL) return base::disk_full_error(std::move(message));
  if ((rc & 0xFF) == SQLITE_BUSY) {
    return base::Error::conflict("checkpoint left " + std::to_string(log_frames - copied_frames) +
                                 " frames in the log: " + message);
  }
  return base::Error::io("checkpoint failed: " + message);
}

base::Result<LogCopy> copy_log_into_database(Connection& connection) {
  // A checkpoint inside an open transaction would copy the state before its commit; the caller
  // asks again once it has ended.
  if (sqlite3_get_autocommit(connection.handle()) == 0) return LogCopy::skipped;
  int log_frames = 0;
  int copied_frames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           &log_frames, &copied_frames);
  if (rc == SQLITE_OK) return copied_frames >= log_frames ? LogCopy::complete : LogCopy::partial;
  // Another connection holds the checkpoint lock (a checkpoint of its own under way).
  if ((rc & 0xFF) == SQLITE_BUSY) return LogCopy::partial;
  std::string message = sqlite3_errmsg(connection.handle());
  if ((rc & 0xFF) == SQLITE_FULL) return base::disk_full_error(std::move(message));
  return base::Error::io("checkpoint failed: " + message);
}

base::Result<LogCopy> copy_log_into_database_file(const std::filesystem::path& database) {
  if (database.native().find('\0') != std::string::npos) {
    return base::Error::invalid("path contains a NUL byte");
  }
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(database.c_str(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  struct Close {
    sqlite3* handle;
    ~Close() { sqlite3_close_v2(handle); }
  } close{handle};
  if ((opened & 0xFF) == SQLITE_CANTOPEN) return LogCopy::complete;  // nothing there to copy
  if (opened != SQLITE_OK)
    return base::Error::io("open " + database.string() + ": " + sqlite3_errstr(opened));
  // A new connection finds the database in WAL mode, and opens its log, only with its first
  // read; a checkpoint before that copies nothing and still reports success.
  if (const int read = sqlite3_exec(handle, "PRAGMA schema_version", nullptr, nullptr, nullptr);
      read != SQLITE_OK) {
    if ((read & 0xFF) == SQLITE_BUSY) return LogCopy::partial;
    return base::Error::io("read " + database.string() + ": " + sqlite3_errmsg(handle));
  }
  int log_frames = 0;
  int copied_frames = 0;
  const int rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames,
                                           &copied_frames);
  if (rc == SQLITE_OK) return copied_frames >= log_frames ? LogCopy::complete : LogCopy::partial;
  if ((rc & 0xFF) == SQLITE_BUSY) return LogCopy::partial;
  std::string message = sqlite3_errmsg(handle);
  if ((rc & 0xFF) == SQLITE_FULL) return base::disk_full_error(std::move(message));
  return base::Error::io("checkpoint failed: " + message);
}

}  // namespace varmello::vault::db
