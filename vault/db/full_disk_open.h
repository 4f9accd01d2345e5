#pragma once
// A database in write-ahead-log mode read on a full disk. SQLite keeps the index of the log in a
// "-shm" file beside the database, which every connection must create and grow before its first
// read; on a full disk it cannot, and each read then fails ("disk I/O error", ENOSPC), so a
// service started on a full disk could not even show what it holds. A connection in exclusive
// locking mode keeps that index in its own memory instead and reads without the file. It also
// keeps the database's lock for its life, which suits the one connection of a process that
// holds the service's lock: writes still fail while the disk is full (as the full disk they
// are) and succeed again once there is room.

#include <filesystem>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::db {

// `connection`, opened on `path`, when it reads the schema or fails for another reason than a
// full disk (which its caller's next step then reports); when the disk is full, `path` opened
// again in exclusive locking mode, with a warning in the log. An error only when that second
// connection cannot read either.
base::Result<Connection> readable_on_full_disk(Connection connection,
                                               const std::filesystem::path& path);

}  // namespace varmello::vault::db
