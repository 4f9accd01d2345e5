// The idle checkpoint against a real vault: rows written through the store reach "catalog.db"
// itself once the log has been still for the delay, so that a copy of the file alone holds them.

#include "vault/catalog_idle_checkpoint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.h"
#include "vault/audit_chain.h"
#include "vault/db/sqlite.h"
#include "vault/db/wal_checkpoint.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;
using Tick = CatalogIdleCheckpoint::Tick;

constexpr std::uint64_t kT0 = 50'000;
constexpr std::uint64_t kDelay = kCatalogIdleCheckpointDelay.count();

class CatalogIdleCheckpointTest : public testing::VaultTest {
 protected:
  void append_entries(VaultManager& vault, int count) {
    for (int k = 0; k < count; ++k) {
      base::json::Value detail;
      ASSERT_TRUE(base::json::Value::parse("{}", detail));
      auto appended =
          append_audit_chain_entry(vault, "test", "write", "row" + std::to_string(k), detail);
      ASSERT_TRUE(appended) << appended.error();
    }
  }
  // The rows a copy of "catalog.db" alone holds, as a user's copy of the file would.
  std::int64_t entries_in_copy_of_file_alone() {
    const fs::path copy = dir() / ("copy-" + std::to_string(++copies_) + ".db");
    std::error_code error;
    fs::copy_file(vault_dir() / kCatalogDbFileName, copy, error);
    EXPECT_FALSE(error) << error.message();
    auto connection = db::Connection::open(copy);
    EXPECT_TRUE(connection) << connection.error();
    if (!connection) return -1;
    auto count = connection->query_int64("SELECT COUNT(*) FROM audit_chain");
    EXPECT_TRUE(count) << count.error();
    return count.value_or(-1);
  }
  template <class Checkpoint>
  static Tick tick(Checkpoint& checkpoint, std::uint64_t now_ms) {
    auto ticked = checkpoint.tick(now_ms);
    EXPECT_TRUE(ticked) << ticked.error();
    return ticked.value_or(Tick::idle);
  }

 private:
  int copies_ = 0;
};

TEST_F(CatalogIdleCheckpointTest, RowsReachTheFileItselfOnceTheLogHasBeenStillForTheDelay) {
  VaultManager vault = open_vault();
  CatalogIdleCheckpoint checkpoint(vault.clone());
  // What the open wrote is copied first, so that the rows below are the only news in the log.
  EXPECT_EQ(tick(checkpoint, kT0), Tick::waiting);
  EXPECT_EQ(tick(checkpoint, kT0 + kDelay), Tick::copied);
  const std::int64_t before = entries_in_copy_of_file_alone();

  append_entries(vault, 300);
  EXPECT_EQ(entries_in_copy_of_file_alone(), before) << "the log holds the new rows";
  const std::uint64_t written = kT0 + 10 * kDelay;
  EXPECT_EQ(tick(checkpoint, written), Tick::waiting);
  EXPECT_EQ(tick(checkpoint, written + kDelay - 1), Tick::waiting);
  EXPECT_EQ(entries_in_copy_of_file_alone(), before);
  EXPECT_EQ(tick(checkpoint, written + kDelay), Tick::copied);
  EXPECT_EQ(entries_in_copy_of_file_alone(), before + 300);
  EXPECT_EQ(checkpoint.completed(), 2u);
  // Nothing new: no checkpoint, however long the log stays still.
  EXPECT_EQ(tick(checkpoint, written + 100 * kDelay), Tick::idle);
  EXPECT_EQ(checkpoint.completed(), 2u);

  // One more write after the copy is copied in its turn.
  append_entries(vault, 1);
  const std::uint64_t again = written + 200 * kDelay;
  EXPECT_EQ(tick(checkpoint, again), Tick::waiting);
  EXPECT_EQ(tick(checkpoint, again + kDelay), Tick::copied);
  EXPECT_EQ(entries_in_copy_of_file_alone(), before + 301);
}

TEST_F(CatalogIdleCheckpointTest, AWriteWithinTheDelayPutsTheCheckpointOff) {
  VaultManager vault = open_vault();
  CatalogIdleCheckpoint checkpoint(vault.clone());
  std::uint64_t now = kT0;
  // A write every two thirds of the delay: the log is never still long enough.
  for (int k = 0; k < 5; ++k) {
    append_entries(vault, 1);
    EXPECT_EQ(tick(checkpoint, now), Tick::waiting);
    now += kDelay * 2 / 3;
    EXPECT_EQ(tick(checkpoint, now), Tick::waiting);
  }
  EXPECT_EQ(checkpoint.completed(), 0u);
  EXPECT_EQ(tick(checkpoint, now + kDelay), Tick::copied);
}

// Another connection that still reads an older snapshot (a user's sqlite3 shell, a copy tool)
// keeps the frames it needs in the log: the checkpoint copies what it can without waiting for
// it, and the rest once it has gone.
TEST_F(CatalogIdleCheckpointTest, AReaderOfAnOlderSnapshotLeavesThePartItNeedsForTheNextTick) {
  VaultManager vault = open_vault();
  CatalogIdleCheckpoint checkpoint(vault.clone());
  append_entries(vault, 5);
  auto reader = db::Connection::open(vault_dir() / kCatalogDbFileName);
  ASSERT_TRUE(reader) << reader.error();
  ASSERT_TRUE(reader->execute_batch("BEGIN"));
  ASSERT_TRUE(reader->query_int64("SELECT COUNT(*) FROM audit_chain"));
  append_entries(vault, 50);

  EXPECT_EQ(tick(checkpoint, kT0), Tick::waiting);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(tick(checkpoint, kT0 + kDelay), Tick::left_partial);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(db::Connection::kBusyTimeoutMs))
      << "the checkpoint waited for the reader";
  EXPECT_EQ(checkpoint.completed(), 0u);

  ASSERT_TRUE(reader->execute_batch("COMMIT"));
  EXPECT_EQ(tick(checkpoint, kT0 + kDelay + 1'000), Tick::copied);
  EXPECT_EQ(entries_in_copy_of_file_alone(), 55);
}

TEST_F(CatalogIdleCheckpointTest, ALogCopyInsideAnOpenTransactionDoesNothing) {
  VaultManager vault = open_vault();
  append_entries(vault, 3);
  auto lock = vault.lock_database(DatabaseUser::vault_core);
  ASSERT_TRUE(lock);
  {
    auto transaction = db::Transaction::begin(lock->connection());
    ASSERT_TRUE(transaction) << transaction.error();
    auto copied = db::copy_log_into_database(lock->connection());
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, db::LogCopy::skipped);
  }
  auto copied = db::copy_log_into_database(lock->connection());
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, db::LogCopy::complete);
}

// Another WAL store of the vault folder (the transfer journal), whose connection some other part
// of the program owns: its log is copied through a connection of the checkpoint's own, which
// takes what was committed and never waits for the owner's open transaction.
TEST_F(CatalogIdleCheckpointTest, AnotherStoreOfTheVaultIsCopiedThroughAConnectionOfItsOwn) {
  const fs::path store = dir() / "transfers.db";
  auto owner = db::Connection::open(store);
  ASSERT_TRUE(owner) << owner.error();
  ASSERT_TRUE(owner->execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE jobs (id INTEGER);"));
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(owner->execute("INSERT INTO jobs VALUES (?1)", k));
  auto rows_in_copy_alone = [&] {
    const fs::path copy = dir() / "store-copy.db";
    std::error_code error;
    fs::remove(copy, error);
    fs::copy_file(store, copy, error);
    auto connection = db::Connection::open(copy);
    if (!connection) return std::int64_t{-1};
    return connection->query_int64("SELECT COUNT(*) FROM jobs").value_or(-1);
  };
  EXPECT_EQ(rows_in_copy_alone(), -1) << "the table is in the log only";

  db::IdleLogCheckpoint checkpoint = idle_checkpoint_of_store(store);
  EXPECT_EQ(tick(checkpoint, kT0), Tick::waiting);
  // The owner's transaction, open and unfinished, is neither copied nor waited for.
  ASSERT_TRUE(owner->execute_batch("BEGIN IMMEDIATE; INSERT INTO jobs VALUES (99);"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(tick(checkpoint, kT0 + kDelay), Tick::copied);
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(db::Connection::kBusyTimeoutMs));
  EXPECT_EQ(rows_in_copy_alone(), 40);
  ASSERT_TRUE(owner->execute_batch("COMMIT"));
  EXPECT_EQ(tick(checkpoint, kT0 + 2 * kDelay), Tick::waiting);
  EXPECT_EQ(tick(checkpoint, kT0 + 3 * kDelay), Tick::copied);
  EXPECT_EQ(rows_in_copy_alone(), 41);

  // A store that is not there (no transfer ever ran) is left so.
  db::IdleLogCheckpoint absent = idle_checkpoint_of_store(dir() / "none.db");
  EXPECT_EQ(tick(absent, kT0 + 10 * kDelay), Tick::idle);
  EXPECT_FALSE(fs::exists(dir() / "none.db"));
}

}  // namespace
}  // namespace varmello::vault
