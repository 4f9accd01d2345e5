#pragma once
// One large transaction on a WAL connection made durable by its own commit: while the scope
// lives the connection syncs the log at every commit (synchronous = FULL) and runs no automatic
// checkpoint. With synchronous = NORMAL a commit that outgrows the log's limit checkpoints at
// once, syncing the log, copying it into the database and syncing the database before the
// commit returns; in this scope the commit syncs the log once and returns, the transaction as
// durable as before, and the caller leaves the copy to a background checkpoint. Made before
// BEGIN (SQLite changes the safety level only outside a transaction) and ended after the commit
// or the rollback, with the connection's lock held throughout; both settings come back.

#include <cstdint>

namespace varmello::vault::db {

class Connection;

class SyncedCommitScope {
 public:
  explicit SyncedCommitScope(Connection& connection);
  ~SyncedCommitScope();
  SyncedCommitScope(const SyncedCommitScope&) = delete;
  SyncedCommitScope& operator=(const SyncedCommitScope&) = delete;

  // Whether the settings were changed: the connection is in WAL mode and took both. Otherwise
  // commits go on as before (and checkpoint as before).
  bool active() const { return connection_ != nullptr; }

 private:
  Connection* connection_ = nullptr;
  std::int64_t synchronous_ = 0;
  std::int64_t autocheckpoint_ = 0;
};

}  // namespace varmello::vault::db
