#include "vault/catalog/search_tables_build.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "vault/catalog/bulk_entries_insert.h"
#include "vault/catalog/catalog_rows.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/catalog/local_scan.h"
#include "vault/catalog/search.h"

namespace varmello::vault {
namespace {

// The search tables a first scan builds beside the catalog must leave the catalog exactly as
// the write that fills them from `entries` leaves it: the same bytes in every table, the full-
// text tables' internal ones included, the same terms, the same answers, on the connection
// that copied them in as on a new one.
class SearchTablesBuildTest : public testing::CatalogTest {
 protected:
  // More files than a bulk write's threshold, with names a search must get right: upper-case
  // and non-ASCII letters, spaces, quotes and wildcard characters, and long paths.
  static void make_tree(const std::filesystem::path& root) {
    const std::string long_folder = "long " + std::string(200, 'L') + " ünïcødé";
    for (int i = 0; i < 4600; ++i) {
      std::string folder =
          "Photos " + std::to_string(i / 500) + "/Äbc_" + std::to_string(i / 50 % 10);
      if (i % 500 >= 450) folder = long_folder + "/" + std::string(120, 'x') + "/日本語 フォルダ";
      std::string name;
      switch (i % 5) {
        case 0:
          name = "IMG_" + std::to_string(i) + ".JPG";
          break;
        case 1:
          name = "notes é " + std::to_string(i) + ".txt";
          break;
        case 2:
          name = "it's \"quoted\" 50% off_" + std::to_string(i);
          break;
        case 3:
          name = "Ωmega 🙂 " + std::to_string(i) + ".md";
          break;
        default:
          name = "Data" + std::to_string(i);
      }
      std::filesystem::create_directories(root / folder);
      std::ofstream(root / folder / name) << std::string(static_cast<std::size_t>(i % 7), 'x') << i;
      set_modified_ms(root / folder / name, 1'700'000'000'000 + static_cast<std::uint64_t>(i));
    }
  }

  // The rows written the way a scan's write puts many new rows in without a build beside it.
  static void write_in_bulk(VaultManager& vault, std::string_view volume_id,
                            const std::vector<ScannedRow>& rows) {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    db::Connection& connection = lock->connection();
    auto transaction = db::Transaction::begin(connection);
    ASSERT_TRUE(transaction.has_value());
    WalkedMatch walked;
    walked.new_rows = static_cast<std::int64_t>(rows.size());
    auto writer = VolumeEntriesWriter::begin(connection, volume_id, UnlistedRows::remove, walked);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->add(rows));
    auto finished = writer->finish();
    ASSERT_TRUE(finished.has_value()) << finished.error();
    ASSERT_TRUE(transaction->commit());
  }

  static void add_volume_rows(VaultManager& vault, std::string_view volume_id, int count) {
    std::vector<ScannedRow> rows;
    for (int i = 0; i < count; ++i) {
      ScannedRow row;
      row.name = "Old_" + std::to_string(i) + ".bin";
      row.rel_path = "old" + std::to_string(i % 9) + "/" + row.name;
      row.extension = "bin";
      row.size = static_cast<std::uint64_t>(i % 100);
      row.blake3 = "old-hash-" + std::to_string(i % 17);
      rows.push_back(std::move(row));
    }
    add_volume(vault, volume_id, "Old", "/gone");
    write_in_bulk(vault, volume_id, rows);
  }

  // Every table the search reads, byte for byte, both vocabularies, both full-text tables'
  // own check, and the answers of searches.
  static std::vector<std::vector<std::string>> search_state(
      VaultManager& vault, const std::vector<std::string_view>& queries) {
    exec(vault,
         "CREATE VIRTUAL TABLE IF NOT EXISTS temp.test_fts_terms USING fts5vocab(main, "
         "entries_fts, instance)");
    exec(vault, "INSERT INTO entries_fts (entries_fts) VALUES ('integrity-check')");
    exec(vault, "INSERT INTO entries_search (entries_search) VALUES ('integrity-check')");
    std::vector<std::vector<std::string>> state;
    for (const std::string_view sql : {
             "SELECT rowid || '|' || volume_id || '|' || hex(rel_path) || '|' || name || '|' || "
             "size FROM entries ORDER BY rowid",
             "SELECT id || '|' || hex(block) FROM entries_fts_data ORDER BY id",
             "SELECT segid || '|' || hex(term) || '|' || pgno FROM entries_fts_idx ORDER BY segid, "
             "term",
             "SELECT id || '|' || hex(sz) FROM entries_fts_docsize ORDER BY id",
             "SELECT id || '|' || hex(c0) || '|' || hex(c1) || '|' || c2 FROM entries_fts_content "
             "ORDER BY id",
             "SELECT k || '|' || v FROM entries_fts_config ORDER BY k",
             "SELECT id || '|' || hex(block) FROM entries_search_data ORDER BY id",
             "SELECT segid || '|' || hex(term) || '|' || pgno FROM entries_search_idx ORDER BY "
             "segid, term",
             "SELECT id || '|' || hex(sz) FROM entries_search_docsize ORDER BY id",
             "SELECT k || '|' || v FROM entries_search_config ORDER BY k",
             "SELECT id || '|' || hex(path) || '|' || is_dir || '|' || size FROM "
             "entries_search_paths ORDER BY id",
             "SELECT id FROM entries_search_paths INDEXED BY idx_entries_search_walk ORDER BY "
             "is_dir DESC, size DESC, id",
             "SELECT hex(term) || '|' || doc || '|' || col || '|' || ifnull(offset, '-') FROM "
             "entries_search_terms ORDER BY term, doc, col, offset",
             "SELECT hex(term) || '|' || doc || '|' || col || '|' || offset FROM "
             "temp.test_fts_terms ORDER BY term, doc, col, offset",
             "SELECT type || '|' || name || '|' || tbl_name || '|' || ifnull(sql, '') FROM "
             "sqlite_master ORDER BY type, name",
             "SELECT rowid FROM entries_fts WHERE entries_fts MATCH 'notes' ORDER BY rowid",
             "PRAGMA integrity_check",
         }) {
      state.push_back(query_texts(vault, sql));
    }
    // Each query but "zzz" finds something.
    for (const std::string_view query : queries) {
      std::vector<std::string> hits;
      auto found = global_search(vault, query, 200);
      EXPECT_TRUE(found.has_value()) << found.error();
      if (found) {
        for (const CatalogSearchHit& hit : *found) {
          hits.push_back(hit.volume_id + "|" + hit.rel_path + "|" + std::to_string(hit.size));
        }
      }
      EXPECT_FALSE(hits.empty() && std::string_view(query) != "zzz") << query;
      state.push_back(std::move(hits));
    }
    return state;
  }

  static void expect_same(const std::vector<std::vector<std::string>>& actual,
                          const std::vector<std::vector<std::string>>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(actual[k], expected[k]) << k;
  }
};

TEST_F(SearchTablesBuildTest, FirstScanLeavesTheTablesTheWriteFromEntriesLeaves) {
  const std::filesystem::path tree = dir() / "tree";
  make_tree(tree);
  const struct {
    const char* name;
    int other_volume_rows;  // rows of another volume stored before the scan
    bool built;             // the scan takes its search tables from the build
  } cases[] = {
      {"into a new catalog", 0, true},
      {"beside another volume", 300, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::filesystem::path place = dir() / test.name;
    VaultManager scanned = open_other(place / "scanned");
    VaultManager written = open_other(place / "written");
    if (test.other_volume_rows > 0) {
      for (VaultManager* vault : {&scanned, &written}) {
        add_volume_rows(*vault, "old", test.other_volume_rows);
      }
    }
    // Searched before the scan, so that this connection holds the full-text tables' structure
    // as it was: the copied tables must replace it.
    EXPECT_TRUE(global_search(scanned, "img", 10).has_value());
    EXPECT_TRUE(query_texts(scanned,
                            "SELECT rowid FROM entries_fts WHERE entries_fts MATCH "
                            "'notes'")
                    .empty());
    const std::uint64_t taken = search_tables_taken_from_builds();
    auto summary = scan_local_path(scanned, tree.string(), std::string("Tree"), false);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(search_tables_taken_from_builds() - taken, test.built ? 1u : 0u);
    const std::vector<ScannedRow> rows = stored_rows(scanned, summary->volume_id);
    ASSERT_GT(static_cast<std::int64_t>(rows.size()), kBulkInsertRows);
    add_volume(written, summary->volume_id, "Tree", tree.string());
    write_in_bulk(written, summary->volume_id, rows);

    const std::vector<std::string_view> queries = {
        "img", "IMG_12", "Äbc",    "notes é 4", "photos 3/",   "data4%9", "_1",
        "50%", "it's",   "日本語", "🙂",      "Ωmega 🙂", "zzz"};
    const auto expected = search_state(written, queries);
    expect_same(search_state(scanned, queries), expected);
    // A new connection to the scanned catalog reads the same.
    {
      VaultManager reopened = open_other(place / "scanned");
      expect_same(search_state(reopened, queries), expected);
    }
    // Nothing of the build stays beside the catalog.
    for (const auto& entry : std::filesystem::directory_iterator(place / "scanned")) {
      EXPECT_EQ(entry.path().filename().native().find("-search-"), std::string::npos)
          << entry.path();
    }
    // Later writes on the connection that copied the tables in keep them whole, and a rescan
    // changes nothing.
    const std::vector<ScannedRow> late = {
        ScannedRow{"late/Quokka.txt", "Quokka.txt", "txt", std::string("h"), 1, 2, false}};
    add_volume(scanned, "late", "Late", (dir() / "late").string());
    {
      auto lock = scanned.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      ASSERT_TRUE(replace_volume_entries(lock->connection(), "late", late, UnlistedRows::keep));
    }
    auto found = global_search(scanned, "quokka", 10);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 1u);
    exec(scanned, "INSERT INTO entries_fts (entries_fts) VALUES ('integrity-check')");
    exec(scanned, "INSERT INTO entries_search (entries_search) VALUES ('integrity-check')");
    auto again = scan_local_path(scanned, tree.string(), std::string("Tree"), false);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->hashed_files, 0u);
    EXPECT_EQ(stored_rows(scanned, summary->volume_id), rows);
  }
}

// A build stands for the search tables only when it holds exactly the rows the write put into
// `entries` and the catalog's search tables were not written meanwhile; otherwise the write
// fills them itself, and the catalog is the one it would have been without a build.
TEST_F(SearchTablesBuildTest, BuildThatDoesNotMatchTheWriteIsLeftAside) {
  std::vector<ScannedRow> rows;
  for (int i = 0; i < 5000; ++i) {
    ScannedRow row;
    row.name = "Föo " + std::to_string(i) + ".txt";
    row.rel_path = "dir " + std::to_string(i % 13) + "/" + row.name;
    row.extension = "txt";
    row.size = static_cast<std::uint64_t>(i % 41);
    row.blake3 = "hash-" + std::to_string(i % 23);
    rows.push_back(std::move(row));
  }
  enum class Change { none, renamed_row, missing_row, search_table_written };
  const struct {
    const char* name;
    Change change;
    bool taken;
  } cases[] = {
      {"the same rows", Change::none, true},
      {"a row named otherwise", Change::renamed_row, false},
      {"a row fewer", Change::missing_row, false},
      {"the search table written meanwhile", Change::search_table_written, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::filesystem::path place = dir() / test.name;
    VaultManager built = open_other(place / "built");
    VaultManager plain = open_other(place / "plain");
    for (VaultManager* vault : {&built, &plain}) add_volume(*vault, "vol", "Vol", "/vol");
    std::vector<ScannedRow> written_rows = rows;
    if (test.change == Change::renamed_row) written_rows[2500].name = "Other.txt";
    if (test.change == Change::missing_row) written_rows.pop_back();
    std::unique_ptr<SearchTablesBuild> build;
    {
      auto lock = built.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      auto started = SearchTablesBuild::start(lock->connection(), "vol");
      ASSERT_TRUE(started.has_value()) << started.error();
      build = std::move(*started);
    }
    ASSERT_NE(build, nullptr);
    for (std::size_t at = 0; at < rows.size(); at += 2048) {
      build->add(std::span(rows).subspan(at, std::min<std::size_t>(2048, rows.size() - at)));
    }
    const auto write = [&](VaultManager& vault, SearchTablesBuild* from) {
      auto lock = vault.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      db::Connection& connection = lock->connection();
      {
        auto transaction = db::Transaction::begin(connection);
        ASSERT_TRUE(transaction.has_value());
        if (test.change == Change::search_table_written) {
          ASSERT_TRUE(connection.execute(
              "INSERT INTO entries_fts (volume_id, name, rel_path) VALUES ('x', 'y', 'z')"));
        }
        auto bulk =
            BulkEntriesInsert::begin(connection, static_cast<std::int64_t>(written_rows.size()));
        ASSERT_TRUE(bulk.has_value() && bulk->has_value());
        auto insert = connection.prepare(
            "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
            "extension) VALUES ('vol', ?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        ASSERT_TRUE(insert.has_value());
        SearchRowsDigest digest;
        for (const ScannedRow& row : written_rows) {
          ASSERT_TRUE(insert->reset());
          ASSERT_TRUE(insert->bind_all(row.rel_path, row.name, row.size, row.modified_ms,
                                       row.blake3, row.is_dir, row.extension));
          ASSERT_TRUE(insert->run());
          digest.add(row);
        }
        if (from != nullptr) {
          ASSERT_TRUE(finish_with_search_tables(connection, **bulk, *from, "vol", digest));
        } else {
          ASSERT_TRUE((*bulk)->finish(true));
        }
        ASSERT_TRUE(transaction->commit());
      }
      if (from != nullptr) from->detach(connection);
    };
    const std::uint64_t taken = search_tables_taken_from_builds();
    write(built, build.get());
    EXPECT_EQ(search_tables_taken_from_builds() - taken, test.taken ? 1u : 0u);
    write(plain, nullptr);
    const std::vector<std::string_view> queries = {"föo 12", "dir 3/", "4.txt", "zzz"};
    expect_same(search_state(built, queries), search_state(plain, queries));
  }
}

// A build's files that a crashed process left beside the catalog go with the next build; those
// of a process still running stay.
TEST_F(SearchTablesBuildTest, NextBuildRemovesTheFilesOfProcessesThatEnded) {
  const std::filesystem::path place = dir() / "stale";
  VaultManager vault = open_other(place);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::filesystem::path ended =
      place / ("catalog.db-search-" + std::to_string(child) + "-0-fts");
  const std::filesystem::path running =
      place / ("catalog.db-search-" + std::to_string(::getppid()) + "-0-fts");
  const std::filesystem::path other = place / "catalog.db-search-notes";
  for (const auto& path : {ended, running, other}) put_file(path, "x");
  {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    auto build = SearchTablesBuild::start(lock->connection(), "vol");
    ASSERT_TRUE(build.has_value()) << build.error();
    ASSERT_NE(*build, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(ended));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// The check that the catalog's tables are empty, over a damaged page: the read's error, not a
// table taken for a full one (or an empty one).
TEST_F(SearchTablesBuildTest, ADamagedPageUnderTheEmptinessCheckIsTheError) {
  const std::filesystem::path place = dir() / "damaged";
  { VaultManager vault = open_other(place); }
  // Damaged while the vault is open, past the check of its start.
  VaultManager vault = open_other(place);
  damage_leaf_pages(place / "catalog.db", "entries_search_paths");
  auto lock = vault.lock_database(DatabaseUser::storage_module);
  ASSERT_TRUE(lock.has_value());
  // The pages the open read stay in the connection's cache: the build below reads the file.
  sqlite3_db_release_memory(lock->connection().handle());
  auto build = SearchTablesBuild::start(lock->connection(), "vol");
  ASSERT_FALSE(build.has_value()) << "a build was " << (*build ? "started" : "passed over");
  EXPECT_NE(build.error().to_string().find("malformed"), std::string::npos) << build.error();
}

}  // namespace
}  // namespace varmello::vault
