#include "vault/db/full_disk_open.h"

#include <utility>

#include "base/disk_full.h"
#include "base/log.h"
#include "base/text.h"

namespace varmello::vault::db {

namespace {

// The first read of a connection: the one that needs the log's index.
constexpr std::string_view kFirstRead = "SELECT count(*) FROM sqlite_schema";

}  // namespace

base::Result<Connection> readable_on_full_disk(Connection connection,
                                               const std::filesystem::path& path) {
  auto read = connection.execute_batch(kFirstRead);
  if (read || !base::is_disk_full(read.error())) return connection;
  // The first connection goes before the second opens: it holds no lock, but SQLite pairs the
  // files of one database within a process.
  { Connection closed = std::move(connection); }
  Connection exclusive = TRY(Connection::open(path));
  // Before the first read: the mode decides where the log's index lives.
  TRY(exclusive.execute_batch("PRAGMA locking_mode = EXCLUSIVE"));
  auto again = exclusive.execute_batch(kFirstRead);
  if (!again) return std::move(again).error().with_cause(std::move(read).error());
  base::log_warn("disk full: database opened for reading, its writes wait for room",
                 {{"file", base::path_to_text(path)}, {"error", read.error()}});
  return exclusive;
}

}  // namespace varmello::vault::db
