/*
 * Runs the SQLite wrapper against real database files and pins what callers depend on: typed
 * reads, SQLite's own messages in errors, and what remains after a failed batch, an abandoned
 * transaction or a backup. Outcomes are read back through SQL on the same connection or, for the
 * backup, on a second one opened on the copy.
 */
#include "vault/db/sqlite.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "vault/vault_test_support.h"

namespace varmello::vault::db {
namespace {

class SqliteTest : public vault::testing::VaultTest {
 protected:
  Connection open_db(const std::string& name = "test.db") {
    auto connection = Connection::open(dir() / name);
    // EXPECT, not ASSERT: a fatal assertion is a bare return, which a function returning
    // Connection cannot contain.
    EXPECT_TRUE(connection.has_value()) << connection.error();
    return std::move(connection).value();
  }
};

TEST_F(SqliteTest, BindsByPositionAndReadsTypedColumns) {
  Connection db = open_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t (i INTEGER, r REAL, s TEXT, n TEXT)"));
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4)", std::uint32_t{42}, 2.5,
                         std::string("héllo"), ""));
  // Column n is NULL from here whatever the insert stored; the checks on index 3 need that.
  ASSERT_TRUE(db.execute("UPDATE t SET n = NULL"));

  Statement row = db.prepare("SELECT i, r, s, n FROM t").value();
  ASSERT_TRUE(row.step().value());
  EXPECT_EQ(row.column_int64(0).value(), 42);
  EXPECT_EQ(row.column_double(1).value(), 2.5);
  // An INTEGER also reads as a double, 42 as 42.0, while TEXT read as an integer is an error.
  EXPECT_EQ(row.column_double(0).value(), 42.0);
  EXPECT_EQ(row.column_text(2).value(), "héllo");
  EXPECT_TRUE(row.column_is_null(3));
  EXPECT_EQ(row.column_text(3).error().message(), "Invalid column type Null at index: 3, name: n");
  EXPECT_EQ(row.column_int64(2).error().message(), "Invalid column type Text at index: 2, name: s");
  EXPECT_EQ(row.column_text_if_text(0), std::nullopt);
  // Columns run from 0 to 3, so index 9 must come back as an error.
  EXPECT_FALSE(row.column_text(9).has_value());
  // Running out of rows is a successful step holding false, not an error.
  EXPECT_FALSE(row.step().value());
}

TEST_F(SqliteTest, ErrorsCarrySqliteMessage) {
  Connection db = open_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE u (k TEXT PRIMARY KEY)"));
  ASSERT_TRUE(db.execute("INSERT INTO u VALUES (?1)", "a"));
  auto duplicate = db.execute("INSERT INTO u VALUES (?1)", "a");
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message(), "UNIQUE constraint failed: u.k");
  EXPECT_EQ(duplicate.error().kind(), base::ErrorKind::conflict);
  // An unknown table already fails in prepare, before any step.
  EXPECT_EQ(db.prepare("SELECT * FROM missing").error().message(), "no such table: missing");
}

TEST_F(SqliteTest, BatchStopsAtFirstFailureKeepingEarlierStatements) {
  Connection db = open_db();
  // No transaction surrounds the batch, so the first table is committed by itself; the second
  // statement fails and the third never runs.
  auto result = db.execute_batch("CREATE TABLE a (x); CREATE TABLE a (x); CREATE TABLE b (x);");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "table a already exists");
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'a'").value(), 1);
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'").value(), 0);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  Connection db = open_db();
  ASSERT_TRUE(db.execute_batch("CREATE TABLE t (x INTEGER)"));
  {
    Transaction transaction = Transaction::begin(db).value();
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM t").value(), 0);
  {
    Transaction transaction = Transaction::begin(db).value();
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(transaction.commit());
  }
  // Reading 2 shows that the committed row outlived its Transaction object and that the abandoned
  // 1 is gone.
  EXPECT_EQ(db.query_int64("SELECT x FROM t").value(), 2);
}

TEST_F(SqliteTest, BackupHoldsRowsStillInTheWriteAheadLog) {
  Connection db = open_db();
  // With automatic checkpoints off and the connection left open, the row stays in the log; closing
  // the last connection would normally copy it into the database.
  ASSERT_TRUE(
      db.execute_batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                       "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('in the log');"));
  ASSERT_GT(std::filesystem::file_size(dir() / "test.db-wal"), 0u);

  ASSERT_TRUE(db.backup_to(dir() / "copy.db"));
  Connection copy = open_db("copy.db");
  EXPECT_EQ(copy.query_int64("SELECT COUNT(*) FROM t WHERE x = 'in the log'").value(), 1);
}

TEST_F(SqliteTest, OpenFailsOnAFolderPath) {
  std::filesystem::create_directories(dir() / "folder.db");
  auto opened = Connection::open(dir() / "folder.db");
  EXPECT_FALSE(opened.has_value());
}

}  // namespace
}  // namespace varmello::vault::db
