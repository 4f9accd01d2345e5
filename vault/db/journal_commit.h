#pragma once
// One large transaction on a WAL connection written through a rollback journal instead of the
// log: while the scope lives the database is in DELETE journal mode with synchronous = EXTRA
// (set before the switch, so that the switch's own header write is synced as fully), so the
// commit writes each new page once, into the database itself, and is durable when it
// returns (journal synced before the database is written, the database synced, the journal's
// removal synced). Through the log every page was written twice, into the log and by the
// checkpoint into the database, with two syncs; the rollback journal holds only the former
// contents of the pages the transaction changes, few when it adds most of what it writes.
//
// Leaving WAL mode needs the database to itself: while another connection reads through the
// log (another process, a checkpoint) the scope does not take, and the caller commits through
// the log. While the scope lasts, a connection that opens the database meanwhile waits (up to
// its busy time-out) while the write spills pages into the database or commits, as no reader
// had to through the log. Made
// before BEGIN (SQLite changes these settings only outside a transaction) and ended after the
// commit or the rollback, the connection's lock held throughout; WAL mode and the safety level
// come back. Should WAL mode not come back (another process opened the database meanwhile), the
// database stays in DELETE mode, which every open of the catalog sets back to WAL.

#include <cstdint>

namespace varmello::vault::db {

class Connection;

class JournalCommitScope {
 public:
  explicit JournalCommitScope(Connection& connection);
  ~JournalCommitScope();
  JournalCommitScope(const JournalCommitScope&) = delete;
  JournalCommitScope& operator=(const JournalCommitScope&) = delete;

  // Whether the database left WAL mode for the scope.
  bool active() const { return connection_ != nullptr; }

 private:
  Connection* connection_ = nullptr;
  std::int64_t synchronous_ = 0;
};

}  // namespace varmello::vault::db
