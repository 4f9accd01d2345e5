#include "vault/db/journal_commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "vault/db/sqlite.h"
#include "vault/db/sync_watch_test_support.h"
#include "vault/vault_test_support.h"

namespace varmello::vault::db {
namespace {

namespace fs = std::filesystem;

constexpr int kLargeRows = 40'000;

class JournalCommitTest : public vault::testing::VaultTest {
 protected:
  fs::path database() const { return dir() / "journal.db"; }
  fs::path beside(const fs::path& path, const char* suffix) const {
    return fs::path(path).concat(suffix);
  }

  // A WAL database as the catalog's, with a few rows written before.
  Connection open_wal() {
    auto connection = Connection::open(database());
    EXPECT_TRUE(connection.has_value()) << connection.error();
    EXPECT_TRUE(connection->execute_batch(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
        "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, text TEXT NOT NULL); "
        "CREATE INDEX IF NOT EXISTS t_text ON t(text)"));
    return std::move(connection).value();
  }

  static void write_rows(Connection& connection, int first, int count) {
    ASSERT_TRUE(connection.execute(
        "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
        "INSERT INTO t (id, text) SELECT i, printf('%0200d', i * 7919 % 100003) FROM n",
        first, first + count - 1));
  }

  static std::string text(Connection& connection, const char* sql) {
    auto statement = connection.prepare(sql);
    if (!statement || !statement->step().value_or(false)) return "";
    return statement->column_text(0).value_or("");
  }
  static std::int64_t number(Connection& connection, const std::string& sql) {
    return connection.query_int64(sql).value_or(-1);
  }
};

// Alone on the database the commit writes the pages into the database file itself, synced,
// and WAL mode comes back; with another connection open the scope does not take and nothing
// changes.
TEST_F(JournalCommitTest, LargeCommitGoesStraightIntoTheDatabaseUnlessAnotherConnectionIsOpen) {
  struct Case {
    const char* name;
    bool other_connection;
  };
  for (const Case& c : {Case{"alone", false}, Case{"beside another connection", true}}) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      fs::remove(beside(database(), suffix));
    testing::SyncWatch watch;
    Connection connection = open_wal();
    write_rows(connection, 1, 10);
    std::optional<Connection> other;
    if (c.other_connection) {
      other = Connection::open(database()).value();
      EXPECT_EQ(number(*other, "SELECT COUNT(*) FROM t"), 10);
    }
    watch.forget();
    {
      JournalCommitScope scope(connection);
      EXPECT_EQ(scope.active(), !c.other_connection);
      EXPECT_EQ(text(connection, "PRAGMA journal_mode"), c.other_connection ? "wal" : "delete");
      auto transaction = Transaction::begin(connection);
      ASSERT_TRUE(transaction.has_value()) << transaction.error();
      write_rows(connection, 11, kLargeRows);
      ASSERT_TRUE(transaction->commit());
      if (!c.other_connection) {
        // Every page is in the database file, synced, and the journal is gone for good.
        EXPECT_FALSE(watch.unsynced());
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(database())),
                  number(connection, "PRAGMA page_count") * number(connection, "PRAGMA page_size"));
        EXPECT_FALSE(fs::exists(beside(database(), "-journal")));
      }
    }
    EXPECT_EQ(text(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(number(connection, "PRAGMA synchronous"), 1);
    EXPECT_EQ(number(connection, "SELECT COUNT(*) FROM t"), kLargeRows + 10);
    if (other) {
      EXPECT_EQ(number(*other, "SELECT COUNT(*) FROM t"), kLargeRows + 10);
    }
    EXPECT_EQ(text(connection, "PRAGMA integrity_check"), "ok");
  }
}

// A power cut in the middle of the transaction, after pages went into the database file: the
// files as they were then (copied aside) open with the transaction rolled back, and a rollback
// in the scope leaves the database and its settings as before.
TEST_F(JournalCommitTest, InterruptedTransactionRollsBackFromTheJournal) {
  Connection connection = open_wal();
  write_rows(connection, 1, 10);
  const fs::path crashed = dir() / "crashed.db";
  {
    JournalCommitScope scope(connection);
    ASSERT_TRUE(scope.active());
    // A small cache, so that the write spills pages into the database before its commit.
    ASSERT_TRUE(connection.execute_batch("PRAGMA cache_size = -256"));
    auto transaction = Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    write_rows(connection, 11, kLargeRows);
    ASSERT_GT(fs::file_size(database()), 4'000'000u);
    ASSERT_TRUE(fs::exists(beside(database(), "-journal")));
    fs::copy_file(database(), crashed);
    fs::copy_file(beside(database(), "-journal"), beside(crashed, "-journal"));
  }  // rolled back
  EXPECT_EQ(text(connection, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(number(connection, "PRAGMA synchronous"), 1);
  EXPECT_EQ(number(connection, "SELECT COUNT(*) FROM t"), 10);

  Connection reopened = Connection::open(crashed).value();
  EXPECT_EQ(number(reopened, "SELECT COUNT(*) FROM t"), 10);
  EXPECT_EQ(text(reopened, "PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(fs::exists(beside(crashed, "-journal")));
}

}  // namespace
}  // namespace varmello::vault::db
