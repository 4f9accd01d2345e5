/*
 * Checks how opening a vault moves its catalog.db between migration levels and when that leaves a
 * backup file beside it. Most tests write a database at a chosen user_version, open the vault,
 * then look at the level, the columns or the backup. The database has to be prepared before the
 * vault is opened, since the migrations run during the open. A start at level 1 is expected to
 * leave a backup, while a new file or one at level 0 is not.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "vault/db/sqlite.h"
#include "vault/schema/schema.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class MigrationsTest : public testing::VaultTest {
 protected:
  fs::path database() const { return vault_dir() / "catalog.db"; }
  fs::path backup() const { return vault_dir() / "catalog.db.pre-v2.bak"; }

  // A database file made before the vault opens it, left in the state `sql` gives it.
  void prepare_database(std::string_view sql) {
    // SQLite creates a missing database file but not a missing folder, and no vault has been
    // opened yet to make one.
    fs::create_directories(vault_dir());
    db::Connection connection = db::Connection::open(database()).value();
    // A failed ASSERT returns from this helper only, so the test is marked failed but its body
    // goes on.
    ASSERT_TRUE(connection.execute_batch(sql));
  }
};

TEST_F(MigrationsTest, NewDatabaseEndsAtLevelTwoWithoutBackup) {
  VaultManager vault = open_vault();
  EXPECT_EQ(vault.schema_version().value(), 2u);
  EXPECT_FALSE(fs::exists(backup()));
  for (std::string_view column : {"custom_name", "color", "description", "physical_location",
                                  "group_name", "owner_contact_id", "owner_name"}) {
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM pragma_table_info('drives') WHERE name = '" +
                                   std::string(column) + "'"),
              1)
        << column;
  }
}

// The backup before the step to level 2 must hold what still sits in the write-ahead log: a
// copy of the main file alone would lose every change made since the last checkpoint.
TEST_F(MigrationsTest, BackupBeforeLevelTwoHoldsRowsStillInTheWriteAheadLog) {
  fs::create_directories(vault_dir());
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(database().c_str(), &writer), SQLITE_OK);
  // With automatic checkpoints off, the table, the level and the row stay in the log instead of
  // moving into the main file.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                         "CREATE TABLE volumes (id TEXT PRIMARY KEY, label TEXT NOT NULL, "
                         "mount_path TEXT NOT NULL, fs_type TEXT NOT NULL);"
                         "PRAGMA user_version = 1;"
                         "INSERT INTO volumes VALUES ('v1', 'Archive', '/mnt/a', 'ext4');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Keep the log when this connection closes, as a crashed process would leave it.
  ASSERT_EQ(sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(writer), SQLITE_OK);
  // Guards the premise: with an empty log, a plain copy of the main file would pass too.
  ASSERT_GT(fs::file_size(vault_dir() / "catalog.db-wal"), 0u);

  {
    VaultManager vault = open_vault();
    EXPECT_EQ(vault.schema_version().value(), 2u);
  }
  ASSERT_TRUE(fs::exists(backup()));
  db::Connection copy = db::Connection::open(backup()).value();
  EXPECT_EQ(copy.query_int64("SELECT COUNT(*) FROM volumes WHERE id = 'v1'").value(), 1);
  // Level 1 and the absent index show that the copy was taken before the step, not after it.
  EXPECT_EQ(copy.query_int64("PRAGMA user_version").value(), 1);
  EXPECT_EQ(copy.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                             "'idx_entries_volume_dir'")
                .value(),
            0);
  for (const auto& entry : fs::directory_iterator(vault_dir())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "temporary file left behind: " << entry.path();
  }
}

TEST_F(MigrationsTest, ExistingBackupIsNeverTouched) {
  prepare_database("PRAGMA user_version = 1;");
  // The text is not a database, so any rewrite of the file would show.
  ASSERT_TRUE(base::write_file(backup(), "older backup"));
  open_vault();
  EXPECT_EQ(read_text(backup()), "older backup");
}

TEST_F(MigrationsTest, BackupIsMadeOnceAndKept) {
  prepare_database("PRAGMA user_version = 1;");
  open_vault();
  const std::string first = read_text(backup());
  ASSERT_FALSE(first.empty());
  // This open starts at level 2, unlike the test above, where the file is already there at level
  // 1.
  open_vault();
  EXPECT_EQ(read_text(backup()), first);
}

TEST_F(MigrationsTest, BackupIsOwnerOnly) {
  prepare_database("PRAGMA user_version = 1;");
  open_vault();
  ASSERT_TRUE(fs::exists(backup()));
  // The mask drops the set-id and sticky bits, leaving exactly mode 0600 to compare.
  EXPECT_EQ(fs::status(backup()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(MigrationsTest, LevelZeroAddsOnlyTheMissingDriveColumns) {
  prepare_database(
      "CREATE TABLE drives (id TEXT PRIMARY KEY, hardware_fingerprint TEXT NOT NULL UNIQUE, "
      "fingerprint_confidence TEXT NOT NULL, label TEXT NOT NULL, "
      "color TEXT NOT NULL DEFAULT 'red', owner_name TEXT NOT NULL DEFAULT 'Éva');"
      "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, label) "
      "VALUES ('d1', 'fp', 'high', 'Backup');");
  VaultManager vault = open_vault();
  EXPECT_EQ(vault.schema_version().value(), 2u);
  // The two empty fields at the end are custom_name and group_name. A NULL in either would make
  // the whole text NULL.
  EXPECT_EQ(query_text(vault,
                       "SELECT color || '/' || owner_name || '/' || custom_name || '/' || "
                       "group_name FROM drives"),
            "red/Éva//");
  // Four plain columns, the two of the seven that were already there, and the five added: 11.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM pragma_table_info('drives')"), 4 + 2 + 5);
  EXPECT_FALSE(fs::exists(backup()));  // a database migrated from level 0 gets no backup
}

TEST_F(MigrationsTest, NewerLevelIsLeftAsItIs) {
  prepare_database("PRAGMA user_version = 3;");
  VaultManager vault = open_vault();
  // The level is not lowered to 2, and the index that a migrated database has is not created.
  EXPECT_EQ(vault.schema_version().value(), 3u);
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM sqlite_master WHERE name = "
                      "'idx_entries_volume_dir'"),
            0);
}

TEST_F(MigrationsTest, NegativeLevelFailsTheOpen) {
  prepare_database("PRAGMA user_version = -1;");
  // Opened directly because the error itself is examined; open_vault hands back a vault, not a
  // result.
  auto vault = VaultManager::open(vault_dir());
  ASSERT_FALSE(vault.has_value());
  EXPECT_EQ(vault.error().message(), "Failed to read SQLite PRAGMA user_version");
}

}  // namespace
}  // namespace varmello::vault
