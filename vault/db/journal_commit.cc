#include "vault/db/journal_commit.h"

#include <sqlite3.h>

#include <optional>
#include <string>

#include "vault/db/sqlite.h"

namespace varmello::vault::db {
namespace {

// PRAGMA synchronous's number for EXTRA: FULL, and the journal's removal synced too.
constexpr std::int64_t kSynchronousExtra = 3;

// The journal mode a PRAGMA journal_mode statement answers (the mode in force after it).
std::optional<std::string> journal_mode(Connection& connection, std::string_view sql) {
  auto mode = connection.query_text(sql);
  if (!mode) return std::nullopt;
  return std::move(*mode);
}

}  // namespace

JournalCommitScope::JournalCommitScope(Connection& connection) {
  if (journal_mode(connection, "PRAGMA journal_mode") != "wal") return;
  const auto synchronous = connection.query_int64("PRAGMA synchronous");
  if (!synchronous) return;
  // The safety level first, so that the switch's own write of the database header is synced as
  // fully as the transaction after it.
  const std::string previous = "PRAGMA synchronous = " + std::to_string(*synchronous);
  if (!connection.execute_batch("PRAGMA synchronous = " + std::to_string(kSynchronousExtra))) {
    return;
  }
  // A connection of another process or thread keeps the log open: the switch fails at once then
  // instead of waiting for it.
  sqlite3_busy_timeout(connection.handle(), 0);
  const std::optional<std::string> mode = journal_mode(connection, "PRAGMA journal_mode = DELETE");
  sqlite3_busy_timeout(connection.handle(), Connection::kBusyTimeoutMs);
  if (mode != "delete") {
    if (mode && *mode != "wal") (void)journal_mode(connection, "PRAGMA journal_mode = WAL");
    (void)connection.execute_batch(previous);
    return;
  }
  connection_ = &connection;
  synchronous_ = *synchronous;
}

JournalCommitScope::~JournalCommitScope() {
  if (connection_ == nullptr) return;
  (void)journal_mode(*connection_, "PRAGMA journal_mode = WAL");
  (void)connection_->execute_batch("PRAGMA synchronous = " + std::to_string(synchronous_));
}

}  // namespace varmello::vault::db
