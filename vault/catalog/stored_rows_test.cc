#include "vault/catalog/stored_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault {
namespace {

// The stored rows of a volume "V": row i has the path "p/i" and the size i, in row-id order.
class StoredRowMatcherTest : public testing::CatalogTest {
 protected:
  void store_rows(VaultManager& vault, int count) {
    exec(vault, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(count - 1) +
                    ") INSERT INTO entries (volume_id, rel_path, name, size) SELECT 'V', 'p/' || "
                    "i, i, i FROM n");
    // Another volume's rows in between, which must never match.
    exec(vault,
         "INSERT INTO entries (volume_id, rel_path, name, size) VALUES ('W', 'p/5', '5', 7)");
  }

  // Gives `match` the rows of `paths` in batches of 2,048 as a scan would, and checks each
  // answer: the stored row of the path (size i for "p/i" below `count`) or nothing; with
  // `marks`, also that it counts the row as matched. `matched` counts the rows found.
  template <class Match>
  static void expect_batches_answered(const std::vector<std::string>& paths, int count,
                                      Match match, const StoredRowMatcher* marks,
                                      std::size_t& matched) {
    for (std::size_t start = 0; start < paths.size(); start += 2048) {
      std::vector<ScannedRow> rows;
      for (std::size_t k = start; k < std::min(paths.size(), start + 2048); ++k) {
        rows.push_back(ScannedRow{.rel_path = paths[k]});
      }
      auto matches = match(rows);
      ASSERT_TRUE(matches.has_value()) << matches.error();
      ASSERT_EQ(matches->size(), rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const int i = std::stoi(rows[k].rel_path.substr(2));
        if (i < count) {
          ASSERT_TRUE((*matches)[k].has_value()) << rows[k].rel_path;
          EXPECT_EQ((*matches)[k]->size, static_cast<std::uint64_t>(i)) << rows[k].rel_path;
          if (marks) {
            EXPECT_TRUE(marks->matched((*matches)[k]->row_id));
          }
          ++matched;
        } else {
          EXPECT_FALSE((*matches)[k].has_value()) << rows[k].rel_path;
        }
      }
    }
  }

  // Matches `paths` in batches as a scan would, and checks each answer.
  void expect_matched(VaultManager& vault, const std::vector<std::string>& paths, int count,
                      std::int64_t read_whole_up_to = StoredRowMatcher::kReadWholeUpTo) {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    auto matcher = StoredRowMatcher::begin(lock->connection(), "V", read_whole_up_to);
    ASSERT_TRUE(matcher.has_value()) << matcher.error();
    std::size_t expected_matches = 0;
    auto match = [&](const std::vector<ScannedRow>& rows) {
      return matcher->match(lock->connection(), rows);
    };
    expect_batches_answered(paths, count, match, &*matcher, expected_matches);
    EXPECT_EQ(matcher->matched_count(), static_cast<std::int64_t>(expected_matches));
  }

  // The same checks with the volume read on another thread while this one matches, as the scan
  // does: each batch waits only for the chunks it needs.
  void expect_matched_while_read(VaultManager& vault, const std::vector<std::string>& paths,
                                 int count) {
    std::optional<StoredRowMatcher> matcher;
    {
      auto lock = vault.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      auto started = StoredRowMatcher::start(lock->connection(), "V");
      ASSERT_TRUE(started.has_value()) << started.error();
      matcher = std::move(*started);
    }
    ASSERT_TRUE(matcher->reads_whole());
    std::jthread reader([&] {
      auto lock = vault.lock_database(DatabaseUser::storage_module);
      ASSERT_TRUE(lock.has_value());
      auto read = matcher->read_whole(lock->connection());
      EXPECT_TRUE(read.has_value()) << read.error();
    });
    std::size_t expected_matches = 0;
    auto match = [&](const std::vector<ScannedRow>& rows) {
      return matcher->match_read_whole(rows);
    };
    expect_batches_answered(paths, count, match, nullptr, expected_matches);
    reader.join();
    EXPECT_EQ(matcher->matched_count(), static_cast<std::int64_t>(expected_matches));
    EXPECT_EQ(matcher->stored_count(), count);
  }

  static std::string path(int i) { return "p/" + std::to_string(i); }
};

// The same volume read whole, and a window at a time (as a volume too large to be read whole).
TEST_F(StoredRowMatcherTest, RowsAreMatchedToTheStoredRowOfTheirPath) {
  constexpr int kCount = 40'000;
  VaultManager vault = open_vault();
  store_rows(vault, kCount);
  // The tree as it was stored, with every other row gone and new paths past the end.
  std::vector<std::string> paths;
  for (int i = 0; i < kCount + 10'000; i += 2) paths.push_back(path(i));
  for (const std::int64_t read_whole_up_to : {StoredRowMatcher::kReadWholeUpTo, std::int64_t{0}}) {
    SCOPED_TRACE(read_whole_up_to);
    expect_matched(vault, paths, kCount, read_whole_up_to);
  }
}

// A walk whose order is not the stored order: rows from the end come first, and rows from the
// start come last, long after the window has gone past them; new paths are mixed in.
TEST_F(StoredRowMatcherTest, RowsOutOfTheStoredOrderAreFoundToo) {
  constexpr int kCount = 60'000;
  VaultManager vault = open_vault();
  store_rows(vault, kCount);
  std::vector<std::string> paths;
  for (int i = kCount - 3'000; i < kCount; ++i) paths.push_back(path(i));
  for (int i = 20'000; i < kCount - 3'000; ++i) {
    paths.push_back(path(i));
    if (i % 1000 == 0) paths.push_back(path(kCount + i));  // a new file
  }
  for (int i = 0; i < 20'000; ++i) paths.push_back(path(i));
  for (const std::int64_t read_whole_up_to : {StoredRowMatcher::kReadWholeUpTo, std::int64_t{0}}) {
    SCOPED_TRACE(read_whole_up_to);
    expect_matched(vault, paths, kCount, read_whole_up_to);
  }
}

// Matched while the volume is still being read: in the stored order with gaps and new paths,
// and out of it (rows of the last chunks first). With one volume in the catalog the rows are
// read without counting them first; with two, after counting them.
TEST_F(StoredRowMatcherTest, RowsAreMatchedWhileTheVolumeIsStillRead) {
  constexpr int kCount = 30'000;
  std::vector<std::string> in_order;
  for (int i = 0; i < kCount + 5'000; i += 2) in_order.push_back(path(i));
  std::vector<std::string> out_of_order;
  for (int i = kCount - 3'000; i < kCount; ++i) out_of_order.push_back(path(i));
  for (int i = 0; i < kCount - 3'000; ++i) {
    out_of_order.push_back(path(i));
    if (i % 1000 == 0) out_of_order.push_back(path(kCount + i));  // a new file
  }
  for (const bool two_volumes : {false, true}) {
    SCOPED_TRACE(two_volumes);
    VaultManager vault =
        VaultManager::open(dir() / ("vault-" + std::to_string(two_volumes))).value();
    store_rows(vault, kCount);
    add_volume(vault, "V", "V", "/v");
    if (two_volumes) add_volume(vault, "W", "W", "/w");
    expect_matched_while_read(vault, in_order, kCount);
    expect_matched_while_read(vault, out_of_order, kCount);
  }
}

}  // namespace
}  // namespace varmello::vault
