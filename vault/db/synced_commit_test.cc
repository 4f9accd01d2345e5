#include "vault/db/synced_commit.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "vault/db/background_checkpoint.h"
#include "vault/db/sqlite.h"
#include "vault/db/sync_watch_test_support.h"
#include "vault/vault_test_support.h"

namespace varmello::vault::db {
namespace {

namespace fs = std::filesystem;

// Rows enough to make the log outgrow the automatic checkpoint's 1,000 pages several times.
constexpr int kLargeRows = 40'000;

class SyncedCommitTest : public vault::testing::VaultTest {
 protected:
  fs::path database() const { return dir() / "synced.db"; }

  // A WAL database as the catalog's: synchronous NORMAL and the default checkpoint limit.
  Connection open_wal() {
    auto connection = Connection::open(database());
    EXPECT_TRUE(connection.has_value()) << connection.error();
    EXPECT_TRUE(connection->execute_batch(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
        "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, text TEXT NOT NULL)"));
    return std::move(connection).value();
  }

  static void write_rows(Connection& connection, int first, int count) {
    ASSERT_TRUE(connection.execute(
        "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
        "INSERT INTO t (id, text) SELECT i, printf('%0200d', i) FROM n",
        first, first + count - 1));
  }

  static std::int64_t pragma(Connection& connection, const std::string& name) {
    return connection.query_int64("PRAGMA " + name).value_or(-1);
  }

  // Bytes of the database file itself, without its log.
  std::uintmax_t file_bytes() const { return fs::file_size(database()); }
};

TEST_F(SyncedCommitTest, LargeCommitIsSyncedAndLeavesTheCopyOrCopiesInline) {
  struct Case {
    const char* name;
    bool scoped;
    bool copied_at_commit;  // the database file holds the rows when the commit returns
  };
  for (const Case& c :
       {Case{"inline checkpoint", false, true}, Case{"synced commit", true, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove(database());
    fs::remove(fs::path(database()).concat("-wal"));
    fs::remove(fs::path(database()).concat("-shm"));
    testing::SyncWatch watch;
    Connection connection = open_wal();
    const std::uintmax_t before = file_bytes();
    {
      std::optional<SyncedCommitScope> scope;
      if (c.scoped) scope.emplace(connection);
      EXPECT_EQ(scope.has_value() && scope->active(), c.scoped);
      if (c.scoped) {
        EXPECT_EQ(pragma(connection, "synchronous"), 2);
        EXPECT_EQ(pragma(connection, "wal_autocheckpoint"), 0);
      }
      watch.forget();
      auto transaction = Transaction::begin(connection);
      ASSERT_TRUE(transaction.has_value()) << transaction.error();
      write_rows(connection, 1, kLargeRows);
      ASSERT_TRUE(transaction->commit());
      // Either way the commit is on disk when it returns: the log synced after its last write.
      EXPECT_FALSE(watch.unsynced());
      EXPECT_GT(watch.syncs(), 0);
      EXPECT_EQ(file_bytes() > before + 4'000'000, c.copied_at_commit);
    }
    // The connection's own settings are back.
    EXPECT_EQ(pragma(connection, "synchronous"), 1);
    EXPECT_EQ(pragma(connection, "wal_autocheckpoint"), 1000);
    EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM t").value_or(-1), kLargeRows);
  }
}

TEST_F(SyncedCommitTest, RollbackRestoresTheSettingsAndOtherJournalsAreLeftAlone) {
  {
    Connection connection = open_wal();
    {
      SyncedCommitScope scope(connection);
      EXPECT_TRUE(scope.active());
      auto transaction = Transaction::begin(connection);
      ASSERT_TRUE(transaction.has_value());
      write_rows(connection, 1, 100);
    }  // rolled back, then the scope ends
    EXPECT_EQ(pragma(connection, "synchronous"), 1);
    EXPECT_EQ(pragma(connection, "wal_autocheckpoint"), 1000);
    EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM t").value_or(-1), 0);
  }
  // A rollback journal syncs every commit of its own: the scope changes nothing there.
  auto plain = Connection::open(dir() / "plain.db");
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(plain->execute_batch("PRAGMA journal_mode = DELETE; PRAGMA synchronous = NORMAL"));
  SyncedCommitScope scope(*plain);
  EXPECT_FALSE(scope.active());
  EXPECT_EQ(pragma(*plain, "synchronous"), 1);
  EXPECT_EQ(pragma(*plain, "wal_autocheckpoint"), 1000);
}

TEST_F(SyncedCommitTest, BackgroundCheckpointCopiesTheLogBesideAnOpenWrite) {
  Connection connection = open_wal();
  {
    SyncedCommitScope scope(connection);
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    write_rows(connection, 1, kLargeRows);
    ASSERT_TRUE(transaction->commit());
  }
  const std::uintmax_t before = file_bytes();
  // The main connection holds a write transaction of its own meanwhile: the passive checkpoint
  // copies the committed rows without waiting for it, and the write still commits.
  auto open_write = Transaction::begin(connection);
  ASSERT_TRUE(open_write.has_value());
  write_rows(connection, kLargeRows + 1, 10);
  BackgroundCheckpoint checkpoint(database());
  checkpoint.request();
  const BackgroundCheckpoint::Done done = checkpoint.wait_idle();
  EXPECT_EQ(done.runs, 1u);
  EXPECT_EQ(done.failures, 0u);
  EXPECT_GT(file_bytes(), before + 4'000'000);
  ASSERT_TRUE(open_write->commit());
  EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM t").value_or(-1), kLargeRows + 10);
  // A checkpoint asked for again runs again.
  checkpoint.request();
  EXPECT_EQ(checkpoint.wait_idle().runs, 2u);
}

TEST_F(SyncedCommitTest, CheckpointOfAMissingDatabaseFailsQuietlyAndStopsPromptly) {
  {
    BackgroundCheckpoint checkpoint(dir() / "missing.db");
    checkpoint.request();
    const BackgroundCheckpoint::Done done = checkpoint.wait_idle();
    EXPECT_EQ(done.runs, 1u);
    EXPECT_EQ(done.failures, 1u);
    EXPECT_FALSE(fs::exists(dir() / "missing.db"));
  }
  // Asked for and destroyed at once: the destructor returns whether the checkpoint ran or not.
  Connection connection = open_wal();
  write_rows(connection, 1, 100);
  {
    BackgroundCheckpoint checkpoint(database());
    checkpoint.request();
  }
  EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM t").value_or(-1), 100);
}

}  // namespace
}  // namespace varmello::vault::db
