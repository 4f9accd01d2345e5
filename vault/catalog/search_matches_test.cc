#include "vault/catalog/search_matches.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "vault/catalog/catalog_test_support.h"
#include "vault/catalog/search.h"
#include "vault/catalog/trigram_list_sizes_internal.h"

namespace varmello::vault {
namespace {

// A catalog of a few thousand rows on four volumes (two with one label, one in the cloud) and
// rows of a volume that is gone, with names that mix case, non-ASCII letters, the wildcard
// characters and quotes, many equal sizes and shared contents: the search through the index
// must give exactly what the plain LIKE over every row gives, in the same order.
class SearchMatchesTest : public testing::CatalogTest {
 protected:
  void SetUp() override {
    testing::CatalogTest::SetUp();
    vault_.emplace(open_vault());
    add_volume(*vault_, "vol-a", "Alpha", (dir() / "a").string());
    add_volume(*vault_, "vol-b", "Beta", (dir() / "b").string());
    add_volume(*vault_, "vol-c", "Alpha", (dir() / "c").string());
    add_volume(*vault_, "vol-d", "Cloud", (dir() / "d").string(), true);
    insert_rows(0, 3000);
  }

  VaultManager& vault() { return *vault_; }

  // Rows `first` to `first + count - 1` of the generated catalog, in one transaction; one in
  // `folder_one_in` is a folder.
  void insert_rows(int first, int count, unsigned folder_one_in = 7) {
    static const std::vector<std::string> kWords = {
        "Photos", "photo",   "IMG_0",  "2024",    "Ünïcode", "naïve", "ÉTÉ",   "a%b",
        "x_y",    "quo\"te", "readme", "Holiday", "axb",     "data",  "PHOTO", "été"};
    static const std::vector<std::string> kVolumes = {"vol-a", "vol-b", "vol-c", "vol-d",
                                                      "vol-gone"};
    std::mt19937 random(static_cast<unsigned>(first) + 7);
    auto lock = vault().lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    db::Connection& connection = lock->connection();
    ASSERT_TRUE(connection.execute("BEGIN"));
    auto insert = connection.prepare(
        "INSERT OR IGNORE INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, "
        "is_dir, extension) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, '')");
    ASSERT_TRUE(insert.has_value());
    for (int i = first; i < first + count; ++i) {
      std::string rel_path;
      const int depth = 1 + static_cast<int>(random() % 3);
      for (int level = 0; level < depth; ++level) {
        if (!rel_path.empty()) rel_path += "/";
        rel_path += kWords[random() % kWords.size()];
        if (random() % 2 == 0) rel_path += std::to_string(random() % 20);
      }
      rel_path += "." + std::to_string(i);
      const std::string name = rel_path.substr(rel_path.rfind('/') + 1);
      const bool is_dir = random() % folder_one_in == 0;
      ASSERT_TRUE(insert->reset());
      ASSERT_TRUE(insert->bind_all(kVolumes[random() % kVolumes.size()], rel_path, name,
                                   static_cast<std::int64_t>((random() % 12) * 1000)));
      if (is_dir) {
        ASSERT_TRUE(insert->bind_null(5));
      } else {
        ASSERT_TRUE(insert->bind(5, "hash-" + std::to_string(random() % 40)));
      }
      ASSERT_TRUE(insert->bind(6, is_dir));
      ASSERT_TRUE(insert->run());
    }
    ASSERT_TRUE(connection.execute("COMMIT"));
  }

  void run_sql(std::string_view sql) {
    auto lock = vault().lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto done = lock->connection().execute_batch(sql);
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // The plain search: every row tested, ties by row id.
  std::vector<std::int64_t> reference(const std::string& lowered, std::int64_t limit) {
    auto lock = vault().lock_database(DatabaseUser::vault_core);
    EXPECT_TRUE(lock.has_value());
    auto statement = lock->connection().prepare(
        "SELECT e.rowid FROM entries e JOIN volumes v ON v.id = e.volume_id WHERE lower(e.name) "
        "LIKE ?1 OR lower(e.rel_path) LIKE ?1 ORDER BY e.is_dir DESC, e.size DESC, e.rowid "
        "LIMIT ?2");
    EXPECT_TRUE(statement.has_value());
    std::vector<std::int64_t> rows;
    if (!statement || !statement->bind_all("%" + lowered + "%", limit)) return rows;
    while (statement->step().value_or(false)) rows.push_back(statement->column_int64(0).value());
    return rows;
  }

  std::vector<std::int64_t> indexed(const std::string& lowered, std::int64_t limit) {
    auto lock = vault().lock_database(DatabaseUser::storage_module);
    EXPECT_TRUE(lock.has_value());
    auto rows = matching_entry_rows(lock->connection(), lowered, limit);
    EXPECT_TRUE(rows.has_value()) << rows.error();
    return rows.value_or(std::vector<std::int64_t>{});
  }

  void expect_same_as_plain_search() {
    static const std::vector<std::string> kQueries = {
        "photo", "img_0", "2024", "ünï", "Ünï", "été", "ÉTÉ", "a%b", "x_y", "_", "%", "a", "ph",
        "o/p", "quo\"te", "\"", "zzz", "o_o", "e%a", "holiday/photo", "photos1/2024", "readme.1",
        "naïve/data", "12", "a%b%x_y", "\\", "a\\%b", "photophotophotophoto",
        // A NUL, which no path holds and which
        // ends a quoted term of the index's query.
        std::string("pho\0to", 6), std::string("photo\0", 6), std::string("x_\0y", 4),
        std::string("\0", 1)};
    for (const std::string& query : kQueries) {
      for (std::int64_t limit : {0, 1, 7, 40, 1000, -1}) {
        SCOPED_TRACE(query + " limit " + std::to_string(limit));
        EXPECT_EQ(indexed(query, limit), reference(query, limit));
      }
    }
  }

  std::optional<VaultManager> vault_;
};

TEST(TrigramMatchQuery, TakesTheTrigramsOfTheLiteralRuns) {
  EXPECT_EQ(trigram_match_query("abcd"), R"("abc" AND "bcd")");
  EXPECT_EQ(trigram_match_query("ab%cde_fg"), R"("cde")");
  EXPECT_EQ(trigram_match_query("ééé"), R"("ééé")");
  EXPECT_EQ(trigram_match_query("a\"bc"), R"("a""b" AND """bc")");
  EXPECT_EQ(trigram_match_query("aaaa"), R"("aaa")");
  EXPECT_EQ(trigram_match_query("ab"), std::nullopt);
  EXPECT_EQ(trigram_match_query("ab_cd%ef"), std::nullopt);
  EXPECT_EQ(trigram_match_query(std::string("abc\0def", 7)), R"("abc" AND "def")");
  EXPECT_EQ(trigram_match_query(std::string("ab\0cd", 5)), std::nullopt);
}

TEST_F(SearchMatchesTest, GivesThePlainSearchResultsInTheirOrder) { expect_same_as_plain_search(); }

TEST_F(SearchMatchesTest, StaysInStepWithDeletesRenamesAndNewRows) {
  run_sql(
      "DELETE FROM entries WHERE rowid % 5 = 0;"
      "UPDATE entries SET rel_path = 'Renamed/' || rel_path, name = name WHERE rowid % 7 = 1;"
      "UPDATE entries SET size = size + 500 WHERE rowid % 3 = 2;"
      "DELETE FROM volumes WHERE id = 'vol-c';");
  insert_rows(3000, 500);
  expect_same_as_plain_search();
  EXPECT_EQ(indexed("renamed/", -1), reference("renamed/", -1));
  EXPECT_FALSE(indexed("renamed/", -1).empty());
}

// Enough rows that common words have thousands of candidates: the search walks on past its
// first rows, gives way when the files it reads mostly fail, or checks them all in one statement.
TEST_F(SearchMatchesTest, ManyCandidatesGiveThePlainSearchResultsToo) {
  insert_rows(3000, 27000);
  expect_same_as_plain_search();
}

// More folders than the first rows of the walk, which come before every file in its order: a
// search whose files match often walks on through the folders, one whose files match rarely
// goes to the index's candidates, and both give what the plain search gives.
TEST_F(SearchMatchesTest, AWalkThroughManyFoldersGivesThePlainSearchResultsToo) {
  insert_rows(3000, 24000, 1);
  insert_rows(27000, 3000);
  // Half the files get an extension no folder has.
  run_sql(
      "UPDATE entries SET rel_path = rel_path || '.jpg', name = name || '.jpg' WHERE is_dir = 0 "
      "AND rowid % 2 = 0");
  expect_same_as_plain_search();
  for (const std::string query : {".jpg", "1.jpg", "photo%.jpg", "data%7.jpg"}) {
    for (std::int64_t limit : {1, 40, 200, 1000, -1}) {
      SCOPED_TRACE(query + " limit " + std::to_string(limit));
      const std::vector<std::int64_t> expected = reference(query, limit);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(indexed(query, limit), expected);
    }
  }
}

// A trigram that every path holds fills many pages of the index: it is left out of the index's
// query (its list would cost more than it narrows), the rarer ones kept, the shortest list always,
// and the searches give what the plain search gives.
TEST_F(SearchMatchesTest, TrigramsThatMostPathsHoldAreLeftOutOfTheIndexQuery) {
  insert_rows(3000, 57000);
  run_sql("UPDATE entries SET rel_path = 'Common/' || rel_path");
  const auto narrowing = [&](std::vector<std::string> trigrams) {
    auto lock = vault().lock_database(DatabaseUser::storage_module);
    EXPECT_TRUE(lock.has_value());
    const double rows = static_cast<double>(
        lock->connection().query_int64("SELECT MAX(rowid) FROM entries").value());
    auto kept = internal::narrowing_trigrams(lock->connection(), std::move(trigrams), rows);
    EXPECT_TRUE(kept.has_value()) << kept.error();
    return kept.value_or(std::vector<std::string>{});
  };
  // "com" is in every path, "599" in one in a few hundred (the row numbers), "zqx" in none.
  EXPECT_EQ(narrowing({"com", "599", "zqx"}), (std::vector<std::string>{"599", "zqx"}));
  EXPECT_EQ(narrowing({"mon", "599"}), (std::vector<std::string>{"599"}));
  EXPECT_EQ(narrowing({"599", "zqx"}), (std::vector<std::string>{"599", "zqx"}));
  ASSERT_EQ(narrowing({"com", "omm"}).size(), 1u);
  for (const std::string query :
       {"common/readme", "mon/holiday1", "common%data%.7", "on/x_y", "common/zzz", "ommon/photo"}) {
    for (std::int64_t limit : {1, 40, 1000, -1}) {
      SCOPED_TRACE(query + " limit " + std::to_string(limit));
      EXPECT_EQ(indexed(query, limit), reference(query, limit));
    }
  }
}

// On a catalog of a few thousand rows no list is long enough to leave out.
TEST_F(SearchMatchesTest, ASmallCatalogKeepsEveryTrigram) {
  run_sql("UPDATE entries SET rel_path = 'Common/' || rel_path");
  auto lock = vault().lock_database(DatabaseUser::storage_module);
  ASSERT_TRUE(lock.has_value());
  auto kept = internal::narrowing_trigrams(lock->connection(), {"com", "ead", "zqx"}, 3000);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(*kept, (std::vector<std::string>{"com", "ead", "zqx"}));
}

TEST_F(SearchMatchesTest, ACatalogFromBeforeTheIndexGetsItFilledAtOpen) {
  run_sql(
      "DROP TRIGGER entries_search_insert; DROP TRIGGER entries_search_delete;"
      "DROP TRIGGER entries_search_update; DROP TABLE entries_search;");
  insert_rows(3000, 200);  // rows the old schema wrote
  vault_.reset();
  vault_.emplace(open_vault());
  expect_same_as_plain_search();
}

// Queries whose runs are two characters, or single characters around one "_", that the index
// narrows through its own terms: runs at the end of a path (where only the end mark follows),
// at its start, across "/", and parts no path holds; and rare single characters.
const std::vector<std::string> kShortPartQueries = {
    "_1", "1_", "0_1", "7.1", "s_1%.2", "o_o_", "é_é", "x_y_", "12%3", "a_b", "ta", "/2", "4/d",
    "ph_to", "9_", "_9", "qz_", "e_z", "h%_", "ï_e", "\"t", "e.2_0", "zz%zz", "o_%_1", "1%1",
    "p_o_", "2_2_2", "x_", "d_t", "ée",
    // Single characters alone, which the index cannot narrow: the walk, or the pass over all.
    "z", "k_", "y%q", "ü"};

TEST_F(SearchMatchesTest, ShortPartsAroundWildcardsGiveThePlainSearchResults) {
  insert_rows(3000, 9000);
  for (const std::string& query : kShortPartQueries) {
    for (std::int64_t limit : {1, 40, 1000, -1}) {
      SCOPED_TRACE(query + " limit " + std::to_string(limit));
      EXPECT_EQ(indexed(query, limit), reference(query, limit));
    }
  }
}

// The narrow rows are the entries' own, through inserts, renames, size and kind changes and
// deletes, a whole volume's included.
TEST_F(SearchMatchesTest, NarrowRowsFollowEveryWriteOfTheEntries) {
  run_sql(
      "DELETE FROM entries WHERE rowid % 5 = 0;"
      "UPDATE entries SET rel_path = 'Renamed/' || rel_path WHERE rowid % 7 = 1;"
      "UPDATE entries SET size = size + 500, is_dir = 1 - is_dir WHERE rowid % 3 = 2;"
      "DELETE FROM entries WHERE volume_id = 'vol-b';");
  insert_rows(3000, 500);
  auto lock = vault().lock_database(DatabaseUser::vault_core);
  ASSERT_TRUE(lock.has_value());
  db::Connection& connection = lock->connection();
  const auto count = [&](std::string_view sql) { return connection.query_int64(sql).value(); };
  EXPECT_EQ(count("SELECT COUNT(*) FROM entries_search_paths"),
            count("SELECT COUNT(*) FROM entries"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM entries e JOIN entries_search_paths p ON p.id = e.rowid "
                  "WHERE p.path = lower(e.rel_path) AND p.is_dir = e.is_dir AND p.size = e.size"),
            count("SELECT COUNT(*) FROM entries"));
}

// A catalog whose search index an earlier version wrote (trigrams without the end mark, no
// narrow rows) gets it rebuilt at open, in step with the rows written before and after.
TEST_F(SearchMatchesTest, AnIndexOfTheEarlierVersionIsRebuiltAtOpen) {
  run_sql(
      "DROP TRIGGER entries_search_insert; DROP TRIGGER entries_search_delete;"
      "DROP TRIGGER entries_search_update; DROP TRIGGER entries_search_resize;"
      "DROP TABLE entries_search; DROP TABLE entries_search_paths;"
      "CREATE VIRTUAL TABLE entries_search USING fts5(rel_path, content='', "
      "  tokenize='trigram case_sensitive 1', detail='none');"
      "CREATE TRIGGER entries_search_insert AFTER INSERT ON entries BEGIN"
      "  INSERT INTO entries_search (rowid, rel_path) VALUES (new.rowid, lower(new.rel_path));"
      "END;"
      "CREATE TRIGGER entries_search_delete AFTER DELETE ON entries BEGIN"
      "  INSERT INTO entries_search (entries_search, rowid, rel_path)"
      "    VALUES ('delete', old.rowid, lower(old.rel_path));"
      "END;"
      "CREATE TRIGGER entries_search_update AFTER UPDATE OF rel_path ON entries BEGIN"
      "  INSERT INTO entries_search (entries_search, rowid, rel_path)"
      "    VALUES ('delete', old.rowid, lower(old.rel_path));"
      "  INSERT INTO entries_search (rowid, rel_path) VALUES (new.rowid, lower(new.rel_path));"
      "END;"
      "INSERT INTO entries_search (rowid, rel_path) SELECT rowid, lower(rel_path) FROM entries;");
  insert_rows(3000, 300);  // rows the earlier version wrote
  run_sql("DELETE FROM entries WHERE rowid % 11 = 0;");
  vault_.reset();
  vault_.emplace(open_vault());
  EXPECT_EQ(query_int(vault(), "SELECT COUNT(*) FROM entries_search_paths"),
            query_int(vault(), "SELECT COUNT(*) FROM entries"));
  EXPECT_EQ(query_int(vault(),
                      "SELECT COUNT(*) FROM entries_search_paths INDEXED BY "
                      "idx_entries_search_walk WHERE is_dir >= 0"),
            query_int(vault(), "SELECT COUNT(*) FROM entries"));
  expect_same_as_plain_search();
  for (const std::string& query : kShortPartQueries) {
    SCOPED_TRACE(query);
    EXPECT_EQ(indexed(query, -1), reference(query, -1));
  }
  insert_rows(3300, 200);
  EXPECT_EQ(indexed("12", -1), reference("12", -1));
  EXPECT_EQ(indexed("1_", 40), reference("1_", 40));
}

// A catalog of the version before the walk index (an order index on the entries instead) gets
// the walk index built at open and the order index dropped; the walk index holds every narrow
// row, and the searches and later writes stay those of the plain search.
TEST_F(SearchMatchesTest, ACatalogWithTheEarlierOrderIndexGetsTheWalkIndexAtOpen) {
  run_sql(
      "DROP INDEX idx_entries_search_walk;"
      "CREATE INDEX idx_entries_search_order ON entries(is_dir DESC, size DESC);");
  insert_rows(3000, 6000);  // rows the earlier version wrote
  vault_.reset();
  vault_.emplace(open_vault());
  const auto index_count = [&](std::string_view name) {
    return query_int(vault(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '" +
                         std::string(name) + "'");
  };
  EXPECT_EQ(index_count("idx_entries_search_walk"), 1);
  EXPECT_EQ(index_count("idx_entries_search_order"), 0);
  EXPECT_EQ(query_int(vault(),
                      "SELECT COUNT(*) FROM entries_search_paths INDEXED BY "
                      "idx_entries_search_walk WHERE is_dir >= 0"),
            query_int(vault(), "SELECT COUNT(*) FROM entries"));
  expect_same_as_plain_search();
  run_sql("UPDATE entries SET size = size * 3 + 1 WHERE rowid % 4 = 1;");
  insert_rows(9000, 300);
  expect_same_as_plain_search();
  {
    auto lock = vault().lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto check = lock->connection().prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(check->step().value_or(false));
    EXPECT_EQ(check->column_text(0).value(), "ok");
  }
}

TEST_F(SearchMatchesTest, CopyLabelsAreThoseOfAPassOverEveryRow) {
  // The labels of each content in the order a pass over all rows first brings them.
  std::map<std::string, std::pair<std::vector<std::string>, bool>> expected;
  {
    auto lock = vault().lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto rows = lock->connection().prepare(
        "SELECT e.blake3, v.label, v.is_cloud FROM entries e JOIN volumes v ON v.id = "
        "e.volume_id WHERE e.blake3 IS NOT NULL ORDER BY e.rowid");
    ASSERT_TRUE(rows.has_value());
    while (rows->step().value_or(false)) {
      auto& [labels, cloud] = expected[rows->column_text(0).value()];
      const std::string label = rows->column_text(1).value();
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
      if (rows->column_int64(2).value() != 0) cloud = true;
    }
  }
  ASSERT_FALSE(expected.empty());
  auto hits = global_search(vault(), "o", -1);
  ASSERT_TRUE(hits.has_value()) << hits.error();
  ASSERT_GT(hits->size(), 100u);
  for (const CatalogSearchHit& hit : *hits) {
    if (!hit.blake3) {
      EXPECT_EQ(hit.copy_volumes, std::vector<std::string>{hit.volume_label});
      continue;
    }
    SCOPED_TRACE(*hit.blake3);
    const auto& [labels, cloud] = expected.at(*hit.blake3);
    EXPECT_EQ(hit.copy_volumes, labels);
    EXPECT_EQ(hit.has_cloud, cloud);
    EXPECT_EQ(hit.copy_count, labels.size());
  }
}

}  // namespace
}  // namespace varmello::vault
