#pragma once
// Folding a WAL database's log back into the database file. A clean stop does this, so that the
// database file alone (the way users copy and back up "catalog.db") holds every commit: without
// it the recent changes live only in the "-wal" file beside it.

#include "base/result.h"

namespace varmello::vault::db {

class Connection;

// Copies every frame of the log into the database and empties the log (a TRUNCATE checkpoint,
// waiting for other connections' readers and writers through the busy time-out). A checkpoint
// that cannot finish because another connection still reads an older snapshot is an error.
base::Result<void> checkpoint_and_truncate_log(Connection& connection);

}  // namespace varmello::vault::db
