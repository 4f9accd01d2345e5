/*
 * Switches a WAL connection to full syncing without automatic checkpoints, and back again in the
 * destructor. From NORMAL (1) and 1000 pages it goes to 2 and 0, then returns to 1 and 1000.
 */
#include "vault/db/synced_commit.h"

#include <string>

#include "vault/db/sqlite.h"

namespace varmello::vault::db {
namespace {

// PRAGMA synchronous's number for FULL.
constexpr std::int64_t kSynchronousFull = 2;

// A failed query counts as not WAL, so the scope stays inactive.
bool in_wal_mode(Connection& connection) {
  const auto mode = connection.query_text("PRAGMA journal_mode");
  return mode && *mode == "wal";
}

}  // namespace

SyncedCommitScope::SyncedCommitScope(Connection& connection) {
  if (!in_wal_mode(connection)) return;
  const auto synchronous = connection.query_int64("PRAGMA synchronous");
  const auto autocheckpoint = connection.query_int64("PRAGMA wal_autocheckpoint");
  // Both old values must be known before either setting changes, or they could not be put back.
  if (!synchronous || !autocheckpoint) return;
  // A connection that already syncs every commit needs only the checkpoint held back.
  const bool full = *synchronous >= kSynchronousFull ||
                    static_cast<bool>(connection.execute_batch("PRAGMA synchronous = FULL"));
  if (!full) return;
  if (!connection.execute_batch("PRAGMA wal_autocheckpoint = 0")) {
    (void)connection.execute_batch("PRAGMA synchronous = " + std::to_string(*synchronous));
    return;
  }
  // Set last: a non-null pointer tells the destructor that both settings took and need restoring.
  connection_ = &connection;
  synchronous_ = *synchronous;
  autocheckpoint_ = *autocheckpoint;
}

SyncedCommitScope::~SyncedCommitScope() {
  if (connection_ == nullptr) return;
  (void)connection_->execute_batch("PRAGMA wal_autocheckpoint = " +
                                   std::to_string(autocheckpoint_));
  (void)connection_->execute_batch("PRAGMA synchronous = " + std::to_string(synchronous_));
}

}  // namespace varmello::vault::db
