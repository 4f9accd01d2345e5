#include "vault/catalog/row_page_prefetch_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "vault/db/sqlite.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using internal::RowPagePrefetch;

class RowPagePrefetchTest : public testing::VaultTest {
 protected:
  // A database file of its own with table `t` of rows 1..`rows` (text of varied length, so
  // that leaves hold different numbers of rows) and a second table written in between, so that
  // the two tables' pages interleave in the file as the catalog's do.
  db::Connection make_table(std::int64_t rows) {
    auto connection = db::Connection::open(dir() / "pages.db");
    EXPECT_TRUE(connection.has_value()) << connection.error();
    EXPECT_TRUE(connection->execute_batch(
        "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER PRIMARY KEY, path TEXT NOT NULL);"
        "CREATE TABLE other (id INTEGER PRIMARY KEY, blob BLOB);"));
    EXPECT_TRUE(connection->execute("BEGIN"));
    for (std::int64_t id = 1; id <= rows; ++id) {
      EXPECT_TRUE(connection->execute(
          "INSERT INTO t (id, path) VALUES (?1, ?2)", id,
          "folder/" + std::string(static_cast<std::size_t>(id % 97), 'x') + std::to_string(id)));
      if (id % 50 == 0) {
        EXPECT_TRUE(connection->execute("INSERT INTO other (blob) VALUES (zeroblob(3000))"));
      }
    }
    EXPECT_TRUE(connection->execute("COMMIT"));
    // The pages read from the file are the database's own once the log is copied in.
    EXPECT_TRUE(connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
    return std::move(*connection);
  }

  // The leaf that holds each row, from SQLite's own account of the table's pages: the leaves in
  // key order (their path in the tree) each hold the next `ncell` rows of a table of rows 1..N.
  static std::map<std::int64_t, std::uint32_t> leaf_of_each_row(db::Connection& connection) {
    std::map<std::int64_t, std::uint32_t> leaves;
    auto listed = connection.prepare(
        "SELECT pageno, ncell FROM dbstat('main', 0) WHERE name = 't' AND pagetype = 'leaf' "
        "ORDER BY path");
    EXPECT_TRUE(listed.has_value()) << listed.error();
    std::int64_t next = 1;
    while (listed && listed->step().value_or(false)) {
      const auto page = static_cast<std::uint32_t>(listed->column_int64(0).value());
      const std::int64_t cells = listed->column_int64(1).value();
      for (std::int64_t k = 0; k < cells; ++k) leaves[next++] = page;
    }
    return leaves;
  }
};

TEST_F(RowPagePrefetchTest, FindsTheLeafOfEveryRowAsSqliteLaysItOut) {
  struct Case {
    std::int64_t rows;
    std::vector<std::int64_t> asked;  // empty: every row
  };
  const std::vector<Case> cases = {
      {5, {}},                              // the root is the only leaf
      {40'000, {}},                         // an interior root over many leaves
      {40'000, {1, 2, 39'999, 40'000}},     // the first and the right-most children
      {40'000, {17'001, 3, 25'000, 3, 9}},  // any order, an id twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.asked.size()) + " asked");
    std::filesystem::remove(dir() / "pages.db");
    std::filesystem::remove(dir() / "pages.db-wal");
    std::filesystem::remove(dir() / "pages.db-shm");
    db::Connection connection = make_table(c.rows);
    const std::map<std::int64_t, std::uint32_t> truth = leaf_of_each_row(connection);
    ASSERT_EQ(static_cast<std::int64_t>(truth.size()), c.rows);
    auto prefetch = RowPagePrefetch::open(connection, "t");
    ASSERT_TRUE(prefetch.has_value());
    std::vector<std::int64_t> asked = c.asked;
    if (asked.empty()) {
      for (const auto& [row, page] : truth) asked.push_back(row);
    }
    std::vector<std::uint32_t> expected;
    for (std::int64_t row : asked) expected.push_back(truth.at(row));
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(prefetch->leaf_pages(asked), expected);
    if (c.rows > 5) {
      EXPECT_GT(expected.size(), 1u);
    }
  }
}

TEST_F(RowPagePrefetchTest, IdsPastTheTableGoToItsLastLeafAndUnknownTablesHaveNone) {
  db::Connection connection = make_table(20'000);
  const std::map<std::int64_t, std::uint32_t> truth = leaf_of_each_row(connection);
  auto prefetch = RowPagePrefetch::open(connection, "t");
  ASSERT_TRUE(prefetch.has_value());
  EXPECT_EQ(prefetch->leaf_pages({1'000'000}), std::vector<std::uint32_t>{truth.at(20'000)});
  EXPECT_EQ(prefetch->leaf_pages({}), std::vector<std::uint32_t>{});
  EXPECT_FALSE(RowPagePrefetch::open(connection, "no_such_table").has_value());
}

// Whether each of `pages` of `file` is in the page cache (mincore over a mapping of the file).
std::vector<bool> resident(const std::filesystem::path& file, std::uint32_t page_size,
                           const std::vector<std::uint32_t>& pages) {
  std::vector<bool> out(pages.size(), false);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return out;
  const auto system_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((size + system_page - 1) / system_page);
  if (::mincore(mapped, size, flags.data()) == 0) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(pages[i] - 1) * page_size / system_page;
      out[i] = at < flags.size() && (flags[at] & 1) != 0;
    }
  }
  ::munmap(mapped, size);
  return out;
}

// From a cold page cache, the leaves of the rows asked for come into it with no read of them:
// the kernel was asked for them all at once.
TEST_F(RowPagePrefetchTest, TheLeavesOfTheRowsComeIntoThePageCacheOnceAskedFor) {
  db::Connection connection = make_table(40'000);
  auto prefetch = RowPagePrefetch::open(connection, "t");
  ASSERT_TRUE(prefetch.has_value());
  std::vector<std::int64_t> rows;
  for (std::int64_t row = 7; row <= 40'000; row += 997) rows.push_back(row);
  const std::vector<std::uint32_t> leaves = prefetch->leaf_pages(rows);
  ASSERT_GT(leaves.size(), 20u);
  const std::filesystem::path file = dir() / "pages.db";
  const auto page_size =
      static_cast<std::uint32_t>(connection.query_int64("PRAGMA page_size").value());
  {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
  }
  const std::vector<bool> before = resident(file, page_size, leaves);
  if (std::count(before.begin(), before.end(), true) == static_cast<long>(before.size())) {
    GTEST_SKIP() << "this file system keeps every page in memory";
  }
  prefetch->prefetch(rows);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<bool> after = resident(file, page_size, leaves);
  while (std::count(after.begin(), after.end(), false) > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);  // the kernel's reads are under way: polled against the deadline
    after = resident(file, page_size, leaves);
  }
  EXPECT_EQ(std::count(after.begin(), after.end(), false), 0);
}

// Whether another process finds the bytes of SQLite's shared lock on `file` read-locked: a
// child asks for a write lock over them (F_GETLK), which a reader's lock would block.
bool shared_lock_seen_from_another_process(const std::filesystem::path& file) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000002;  // the shared bytes, past the pending and reserved bytes
    probe.l_len = 510;
    const bool locked = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::_exit(locked ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The pages are asked for through SQLite's own descriptor: closing one of its own would have
// dropped every lock the process holds on the file, the read transaction's shared lock among
// them, and let another process change the file under the search.
TEST_F(RowPagePrefetchTest, AskingForPagesKeepsTheReadTransactionsLock) {
  db::Connection connection = make_table(20'000);
  const std::filesystem::path file = dir() / "pages.db";
  ASSERT_TRUE(connection.execute("BEGIN"));
  ASSERT_EQ(connection.query_int64("SELECT COUNT(*) FROM t").value(), 20'000);
  ASSERT_TRUE(shared_lock_seen_from_another_process(file));
  {
    auto prefetch = RowPagePrefetch::open(connection, "t");
    ASSERT_TRUE(prefetch.has_value());
    prefetch->prefetch({3, 9'000, 19'999});
    EXPECT_EQ(prefetch->leaf_pages({1}).size(), 1u);
  }
  EXPECT_TRUE(shared_lock_seen_from_another_process(file));
  // The control: a descriptor of the file opened and closed in this process drops the lock.
  ::close(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(shared_lock_seen_from_another_process(file));
  ASSERT_TRUE(connection.execute("COMMIT"));
}

}  // namespace
}  // namespace varmello::vault
