#pragma once
// Folding a WAL database's log back into the database file. A clean stop does this, so that the
// database file alone (the way users copy and back up "catalog.db") holds every commit: without
// it the recent changes live only in the "-wal" file beside it.

#include <filesystem>

#include "base/result.h"

namespace varmello::vault::db {

class Connection;

// Copies every frame of the log into the database and empties the log (a TRUNCATE checkpoint,
// waiting for other connections' readers and writers through the busy time-out). A checkpoint
// that cannot finish because another connection still reads an older snapshot is an error.
base::Result<void> checkpoint_and_truncate_log(Connection& connection);

// What a checkpoint that waits for nobody did.
enum class LogCopy {
  complete,  // every frame of the log is in the database file, which alone holds every commit
  partial,   // some frames stay in the log only (a reader of another connection needs them, or
             // another connection was checkpointing): the next checkpoint copies them
  skipped,   // the connection has a transaction open: nothing was done
};

// Copies the frames of the log into the database file and syncs it (a PASSIVE checkpoint). It
// never waits for another connection's reader or writer and never calls the busy handler, so a
// reader in another process cannot make it, or the writers queued behind the caller, wait. The
// log keeps its size; the next write starts it again from its beginning.
base::Result<LogCopy> copy_log_into_database(Connection& connection);

// The same through a connection of its own to the database file `database`, for a store whose
// connection another part of the program owns: such a copy takes only committed frames, so a
// transaction open elsewhere is never copied half-way. A database that is not there is left so.
base::Result<LogCopy> copy_log_into_database_file(const std::filesystem::path& database);

}  // namespace varmello::vault::db
