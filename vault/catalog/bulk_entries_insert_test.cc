#include "vault/catalog/bulk_entries_insert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "vault/catalog/catalog_rows.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/catalog/local_scan.h"
#include "vault/catalog/search.h"
#include "vault/catalog/search_matches.h"

namespace varmello::vault {
namespace {

// A first scan of many files fills the search index in bulk and may build the indexes of
// `entries` after its rows: the catalog it leaves must be the one the row-by-row write leaves,
// row for row, term for term, answer for answer.
class BulkEntriesInsertTest : public testing::CatalogTest {
 protected:
  // More files than the bulk insert's threshold, with upper-case and non-ASCII names (which
  // the search index lower-cases as LIKE does), folders, several extensions and repeated
  // contents.
  void make_tree(const std::filesystem::path& root) {
    for (int i = 0; i < 4600; ++i) {
      const std::string folder =
          "Photos " + std::to_string(i / 500) + "/Äbc_" + std::to_string(i / 50 % 10);
      const std::string name = i % 3 == 0   ? "IMG_" + std::to_string(i) + ".JPG"
                               : i % 3 == 1 ? "notes é " + std::to_string(i) + ".txt"
                                            : "Data" + std::to_string(i);
      if (i % 50 == 0) std::filesystem::create_directories(root / folder);
      std::ofstream(root / folder / name)
          << std::string(static_cast<std::size_t>(i % 7), 'x') << i % 11;
      set_modified_ms(root / folder / name, 1'700'000'000'000 + static_cast<std::uint64_t>(i));
    }
  }

  // Rows of another volume written row by row (batches below the bulk threshold).
  static void write_rows_by_batches(VaultManager& vault, std::string_view volume_id,
                                    const std::vector<ScannedRow>& rows) {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    db::Connection& connection = lock->connection();
    auto transaction = db::Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    for (std::size_t at = 0; at < rows.size(); at += 1000) {
      const std::size_t count = std::min<std::size_t>(1000, rows.size() - at);
      ASSERT_LT(static_cast<std::int64_t>(count), kBulkInsertRows);
      auto written = replace_volume_entries(connection, volume_id,
                                            std::span(rows).subspan(at, count), UnlistedRows::keep);
      ASSERT_TRUE(written.has_value()) << written.error();
    }
    ASSERT_TRUE(transaction->commit());
  }

  static std::vector<ScannedRow> synthetic_rows(int count) {
    std::vector<ScannedRow> rows;
    for (int i = 0; i < count; ++i) {
      ScannedRow row;
      row.name = "Old_" + std::to_string(i) + ".bin";
      row.rel_path = "old" + std::to_string(i % 9) + "/" + row.name;
      row.extension = "bin";
      row.size = static_cast<std::uint64_t>(i % 100);
      row.modified_ms = 1'600'000'000'000 + static_cast<std::uint64_t>(i);
      row.blake3 = "old-hash-" + std::to_string(i % 17);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Everything a search or a later write reads: the rows of every catalog table in a fixed
  // order, both full-text indexes term by term, the schema of `entries`, and the answers of
  // searches.
  static std::vector<std::vector<std::string>> catalog_state(VaultManager& vault) {
    exec(vault,
         "CREATE VIRTUAL TABLE IF NOT EXISTS temp.test_fts_terms USING fts5vocab(main, "
         "entries_fts, instance)");
    std::vector<std::vector<std::string>> state;
    for (const std::string_view sql : {
             "SELECT rowid || '|' || volume_id || '|' || rel_path || '|' || name || '|' || size || "
             "'|' || modified_ms || '|' || ifnull(blake3, '<null>') || '|' || is_dir || '|' || "
             "extension || '|' || has_ai_md || '|' || has_par2 FROM entries ORDER BY rowid",
             "SELECT rowid || '|' || name || '|' || rel_path || '|' || volume_id FROM entries_fts "
             "ORDER BY rowid",
             "SELECT id || '|' || path || '|' || is_dir || '|' || size FROM entries_search_paths "
             "ORDER BY id",
             "SELECT term || '|' || doc || '|' || col || '|' || ifnull(offset, '-') FROM "
             "entries_search_terms ORDER BY term, doc, col, offset",
             "SELECT term || '|' || doc || '|' || col || '|' || offset FROM temp.test_fts_terms "
             "ORDER BY term, doc, col, offset",
             "SELECT type || '|' || name || '|' || sql FROM sqlite_master WHERE tbl_name = "
             "'entries' ORDER BY type, name",
             "SELECT rowid FROM entries_search WHERE entries_search MATCH '\"img\" AND \"mg_\" "
             "AND \"g_1\"' ORDER BY rowid",
             "SELECT rowid FROM entries_fts WHERE entries_fts MATCH 'notes' ORDER BY rowid",
             "SELECT type || '|' || name || '|' || sql FROM sqlite_master WHERE tbl_name = "
             "'entries_search_paths' ORDER BY type, name",
             "SELECT id FROM entries_search_paths INDEXED BY idx_entries_search_walk ORDER BY "
             "is_dir DESC, size DESC, id",
             "PRAGMA integrity_check",
         }) {
      state.push_back(query_texts(vault, sql));
    }
    for (const std::string_view query :
         {"img", "IMG_12", "Äbc", "notes é 4", "photos 3/", "data4%9", "_1", "a", "zzz"}) {
      std::vector<std::string> hits;
      auto found = global_search(vault, query, 200);
      EXPECT_TRUE(found.has_value()) << found.error();
      if (found) {
        for (const CatalogSearchHit& hit : *found) {
          hits.push_back(hit.volume_id + "|" + hit.rel_path + "|" + std::to_string(hit.size) + "|" +
                         std::to_string(hit.copy_count));
        }
      }
      EXPECT_FALSE(hits.empty() && std::string_view(query) != "zzz") << query;
      state.push_back(std::move(hits));
    }
    return state;
  }
};

TEST_F(BulkEntriesInsertTest, BulkFirstScanLeavesTheCatalogTheRowByRowWriteLeaves) {
  const std::filesystem::path tree = dir() / "tree";
  make_tree(tree);
  // Into an empty catalog (the indexes of `entries` built after the rows) and into one holding
  // more rows than the scan (the indexes kept up row by row).
  for (const int stored_before : {0, 5000}) {
    SCOPED_TRACE(stored_before);
    const std::filesystem::path place = dir() / ("case" + std::to_string(stored_before));
    VaultManager bulk = open_other(place / "bulk");
    VaultManager by_rows = open_other(place / "rows");
    for (VaultManager* vault : {&bulk, &by_rows}) {
      add_volume(*vault, "old", "Old", (dir() / "gone").string());
      write_rows_by_batches(*vault, "old", synthetic_rows(stored_before));
    }
    const std::vector<std::string> cache_size = query_texts(bulk, "PRAGMA cache_size");
    const std::vector<std::string> threads = query_texts(bulk, "PRAGMA threads");
    auto summary = scan_local_path(bulk, tree.string(), std::string("Tree"), false);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    // The page cache and the sorter's helper threads are the connection's own again.
    EXPECT_EQ(query_texts(bulk, "PRAGMA cache_size"), cache_size);
    EXPECT_EQ(query_texts(bulk, "PRAGMA threads"), threads);
    EXPECT_EQ(summary->scanned_files, 4600u);
    const std::vector<ScannedRow> rows = stored_rows(bulk, summary->volume_id);
    ASSERT_GT(static_cast<std::int64_t>(rows.size()), kBulkInsertRows);
    add_volume(by_rows, summary->volume_id, "Tree", tree.string());
    write_rows_by_batches(by_rows, summary->volume_id, rows);

    const auto expected = catalog_state(by_rows);
    const auto actual = catalog_state(bulk);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(actual[k], expected[k]) << k;
    EXPECT_EQ(actual[0].size(), rows.size() + static_cast<std::size_t>(stored_before));

    // The restored trigger keeps the search index for later writes, and a rescan changes
    // nothing.
    add_volume(bulk, "late", "Late", (dir() / "late").string());
    write_rows_by_batches(
        bulk, "late",
        {ScannedRow{"late/Quokka.txt", "Quokka.txt", "txt", std::string("h"), 1, 2, false}});
    auto late = global_search(bulk, "quokka", 10);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->size(), 1u);
    auto again = scan_local_path(bulk, tree.string(), std::string("Tree"), false);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->hashed_files, 0u);
    EXPECT_EQ(stored_rows(bulk, summary->volume_id), rows);
  }
}

// A rescan that brings many new rows beside changed and removed ones puts the new rows in
// bulk while it updates and removes the others: the catalog it leaves is the one the write
// through the staging tables leaves for the same rows. With fewer new rows than stored ones
// the indexes stay, with more they are built again.
TEST_F(BulkEntriesInsertTest, BulkRescanWithChangesLeavesTheCatalogTheStagedWriteLeaves) {
  for (const int added : {4400, 9000}) {
    SCOPED_TRACE(added);
    const std::filesystem::path place = dir() / ("added" + std::to_string(added));
    const std::filesystem::path tree = place / "tree";
    make_tree(tree);
    VaultManager bulk = open_other(place / "bulk");
    VaultManager staged = open_other(place / "staged");
    auto first = scan_local_path(bulk, tree.string(), std::string("Tree"), false);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(scan_local_path(staged, tree.string(), std::string("Tree"), false));
    // New files in folders of their own and in the old ones, a removed folder, changed files.
    for (int i = 0; i < added; ++i) {
      const std::filesystem::path file =
          tree / (i % 2 == 0 ? "New " + std::to_string(i / 1000) : "Photos 1/Äbc_3") /
          ("Added_" + std::to_string(i) + (i % 5 == 0 ? ".JPG" : ".txt"));
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << "added " << i % 13;
    }
    std::filesystem::remove_all(tree / "Photos 2");
    for (int i = 1; i < 4600; i += 97) {
      const std::filesystem::path file = tree / ("Photos " + std::to_string(i / 500)) /
                                         ("Äbc_" + std::to_string(i / 50 % 10)) /
                                         ("notes é " + std::to_string(i) + ".txt");
      if (std::filesystem::exists(file)) std::ofstream(file) << "changed " << i;
    }
    const std::vector<std::string> cache_size = query_texts(bulk, "PRAGMA cache_size");
    auto rescan = scan_local_path(bulk, tree.string(), std::string("Tree"), false);
    ASSERT_TRUE(rescan.has_value()) << rescan.error();
    EXPECT_EQ(query_texts(bulk, "PRAGMA cache_size"), cache_size);
    const std::vector<ScannedRow> rows = stored_rows(bulk, first->volume_id);
    ASSERT_GT(rows.size(), static_cast<std::size_t>(added));

    // The same rows through the staging tables: one write without the walk's count of new rows.
    {
      auto lock = staged.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      auto transaction = db::Transaction::begin(lock->connection());
      ASSERT_TRUE(transaction.has_value());
      ASSERT_TRUE(replace_volume_entries(lock->connection(), first->volume_id, rows));
      ASSERT_TRUE(transaction->commit());
    }
    const auto expected = catalog_state(staged);
    const auto actual = catalog_state(bulk);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(actual[k], expected[k]) << k;
    EXPECT_EQ(actual[0].size(), rows.size());
    EXPECT_EQ(actual[1].size(), rows.size());  // one full-text row per entry
  }
}

// A bulk write undone by its transaction leaves the schema of `entries` whole: the trigger and
// indexes it set aside come back with the rollback, whether the write had finished (through
// the staging tables, or straight into `entries` for a write told of many new rows) or not.
TEST_F(BulkEntriesInsertTest, RolledBackBulkWriteLeavesTheSchemaWhole) {
  enum class Write { staged, direct, direct_unfinished };
  for (const Write write : {Write::staged, Write::direct, Write::direct_unfinished}) {
    SCOPED_TRACE(static_cast<int>(write));
    VaultManager vault = open_other(dir() / ("vault" + std::to_string(static_cast<int>(write))));
    const std::vector<std::string> schema =
        query_texts(vault,
                    "SELECT type || '|' || name || '|' || ifnull(sql, '') FROM sqlite_master WHERE "
                    "tbl_name IN ('entries', 'entries_search_paths') ORDER BY type, name");
    add_volume(vault, "vol", "Volume", (dir() / "v").string());
    {
      auto lock = vault.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      db::Connection& connection = lock->connection();
      auto transaction = db::Transaction::begin(connection);
      ASSERT_TRUE(transaction.has_value());
      const std::vector<ScannedRow> rows = synthetic_rows(5000);
      if (write == Write::staged) {
        ASSERT_TRUE(replace_volume_entries(connection, "vol", rows));
      } else {
        WalkedMatch walked;
        walked.new_rows = 5000;
        auto writer = VolumeEntriesWriter::begin(connection, "vol", UnlistedRows::remove, walked);
        ASSERT_TRUE(writer.has_value()) << writer.error();
        // Set aside while the rows go in.
        EXPECT_EQ(connection
                      .query_int64("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                   "('entries_search_insert', 'idx_entries_blake3')")
                      .value_or(-1),
                  0);
        ASSERT_TRUE(writer->add(rows));
        if (write == Write::direct) {
          ASSERT_TRUE(writer->finish());
          EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM entries_fts").value_or(-1), 5000);
        }
      }
      EXPECT_EQ(connection.query_int64("SELECT COUNT(*) FROM entries").value_or(-1), 5000);
    }
    EXPECT_EQ(query_texts(vault,
                          "SELECT type || '|' || name || '|' || ifnull(sql, '') FROM sqlite_master "
                          "WHERE tbl_name IN ('entries', 'entries_search_paths') ORDER BY type, "
                          "name"),
              schema);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries"), 0);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries_fts"), 0);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries_search_paths"), 0);
    write_rows_by_batches(vault, "vol", synthetic_rows(10));
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    auto found = matching_entry_rows(lock->connection(), "old_%.bin", -1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 10u);
  }
}

}  // namespace
}  // namespace varmello::vault
