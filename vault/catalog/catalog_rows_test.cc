#include "vault/catalog/catalog_rows.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"
#include "vault/catalog/search_matches.h"

namespace varmello::vault {
namespace {

// The write puts new rows in by batches: the table must hold exactly the scan's rows, in the
// scan's order, with their values, and the search index must find them, across batch edges.
class CatalogRowsTest : public testing::CatalogTest {
 protected:
  static std::vector<ScannedRow> scan_rows(int count, int changed_from, const std::string& tag) {
    std::vector<ScannedRow> rows;
    for (int i = 0; i < count; ++i) {
      ScannedRow row;
      const std::string stem =
          (i >= changed_from ? tag : std::string("Same")) + "_" + std::to_string(i);
      row.name = i % 10 == 0 ? stem : stem + ".txt";
      row.rel_path = "folder" + std::to_string(i % 7) + "/" + row.name;
      row.is_dir = i % 10 == 0;
      row.extension = row.is_dir ? "" : "txt";
      row.size = row.is_dir ? 0 : static_cast<std::uint64_t>(i) * 3;
      row.modified_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i);
      if (!row.is_dir) row.blake3 = "hash-" + std::to_string(i % 13);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static void write(VaultManager& vault, const std::vector<ScannedRow>& rows) {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    db::Connection& connection = lock->connection();
    auto transaction = db::Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    auto written = replace_volume_entries(connection, "vol", rows);
    ASSERT_TRUE(written.has_value()) << written.error();
    ASSERT_TRUE(transaction->commit());
  }

  static std::string row_text(const ScannedRow& row) {
    return row.rel_path + "|" + row.name + "|" + std::to_string(row.size) + "|" +
           std::to_string(row.modified_ms) + "|" + row.blake3.value_or("<null>") + "|" +
           (row.is_dir ? "1" : "0") + "|" + row.extension;
  }
};

TEST_F(CatalogRowsTest, BatchedWritesHoldExactlyTheScannedRowsInOrder) {
  VaultManager vault = open_vault();
  add_volume(vault, "vol", "Volume", (dir() / "v").string());
  for (const auto& [count, changed_from, tag] : std::vector<std::tuple<int, int, std::string>>{
           {700, 700, "first"}, {900, 650, "second"}, {255, 100, "third"}}) {
    SCOPED_TRACE(tag);
    const std::vector<ScannedRow> rows = scan_rows(count, changed_from, tag);
    write(vault, rows);
    std::vector<std::string> expected;
    for (const ScannedRow& row : rows) expected.push_back(row_text(row));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> stored =
        query_texts(vault,
                    "SELECT rel_path || '|' || name || '|' || size || '|' || modified_ms || '|' || "
                    "ifnull(blake3, '<null>') || '|' || is_dir || '|' || extension FROM entries");
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
    // Rows new to this write come in the scan's order.
    std::vector<std::string> new_paths;
    for (const ScannedRow& row : rows) {
      if (row.name.find(tag) != std::string::npos) new_paths.push_back(row.rel_path);
    }
    EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries WHERE name LIKE '" + tag +
                                     "%' ORDER BY rowid"),
              new_paths);
    // The full-text rows go in by batches too: one per path, with the row's own name.
    std::vector<std::string> expected_fts;
    for (const ScannedRow& row : rows) expected_fts.push_back(row.rel_path + "|" + row.name);
    std::sort(expected_fts.begin(), expected_fts.end());
    std::vector<std::string> stored_fts = query_texts(
        vault, "SELECT rel_path || '|' || name FROM entries_fts WHERE volume_id = 'vol'");
    std::sort(stored_fts.begin(), stored_fts.end());
    EXPECT_EQ(stored_fts, expected_fts);
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    auto found = matching_entry_rows(lock->connection(), tag + "_", -1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), new_paths.size());
  }
}

// A walk's verdicts are taken only while nothing was written since its matching began: given a
// mark from before a change, the write matches the rows itself, and its verdicts saying "no
// stored row" or "unchanged" do not make it insert a second row or keep a stale one.
TEST_F(CatalogRowsTest, WalkVerdictsFromBeforeAChangeAreNotTaken) {
  VaultManager vault = open_vault();
  add_volume(vault, "vol", "Volume", (dir() / "v").string());
  std::vector<ScannedRow> rows = scan_rows(300, 300, "rows");
  write(vault, rows);
  std::optional<CatalogChangeMark> mark;
  {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    mark = catalog_change_mark(lock->connection()).value();
  }
  exec(vault, "UPDATE entries SET size = 12345 WHERE rowid = 1");
  // Stale verdicts: every row new, or every row unchanged.
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same);
    std::vector<StoredVerdict> verdicts(rows.size());
    if (same) {
      for (std::size_t i = 0; i < rows.size(); ++i)
        verdicts[i] = {static_cast<std::int64_t>(i + 1), true};
    }
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    db::Connection& connection = lock->connection();
    auto transaction = db::Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    auto writer = VolumeEntriesWriter::begin(connection, "vol", UnlistedRows::remove, mark);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->add(rows, verdicts));
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(transaction->commit());
  }
  std::vector<std::string> expected;
  for (const ScannedRow& row : rows) expected.push_back(row_text(row));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> stored =
      query_texts(vault,
                  "SELECT rel_path || '|' || name || '|' || size || '|' || modified_ms || '|' || "
                  "ifnull(blake3, '<null>') || '|' || is_dir || '|' || extension FROM entries");
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(query_texts(vault, "SELECT CAST(COUNT(*) AS TEXT) FROM entries_fts"),
            std::vector<std::string>{"300"});
}

// The write enlarges the connection's page cache for its own length only: the service's one
// connection must not keep it.
TEST_F(CatalogRowsTest, WriteLeavesThePageCacheSizeAsItFoundIt) {
  VaultManager vault = open_vault();
  add_volume(vault, "vol", "Volume", (dir() / "v").string());
  const std::vector<std::string> before = query_texts(vault, "PRAGMA cache_size");
  write(vault, scan_rows(600, 0, "rows"));
  EXPECT_EQ(query_texts(vault, "PRAGMA cache_size"), before);
}

}  // namespace
}  // namespace varmello::vault
