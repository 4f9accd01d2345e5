#pragma once
// The leaf pages that hold given rows of a rowid table, found by reading the table's b-tree
// interior pages straight from the database file, and asked of the kernel all at once
// (POSIX_FADV_WILLNEED), so that a search from a cold page cache waits for its scattered rows'
// pages together instead of one read after another. It is a hint only: the rows are still read
// through SQLite, so a page the log holds a newer copy of, or one that a writer moved meanwhile,
// only makes the hint miss. Each level of the tree is asked for as a whole before it is read, so
// the interior pages cost one wait a level too.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varmello::vault {

namespace db {
class Connection;
}

namespace internal {

class RowPagePrefetch {
 public:
  // For `table` (a rowid table) of the connection's main database file, read through the
  // descriptor SQLite holds for it (valid while the connection stays open); none when the table
  // is not there or no descriptor of the file is open.
  static std::optional<RowPagePrefetch> open(db::Connection& connection, std::string_view table);

  // The same for another table of the same database, through the same descriptor.
  std::optional<RowPagePrefetch> for_table(db::Connection& connection,
                                           std::string_view table) const;

  // The distinct leaf pages holding `row_ids` (in any order; ids the table does not hold give
  // the leaf where they would be), in page order. A page that does not read as the tree's
  // page ends the descent below it.
  std::vector<std::uint32_t> leaf_pages(std::vector<std::int64_t> row_ids) const;

  // Asks the kernel to read the leaf pages of `row_ids` (nothing for fewer than two rows, whose
  // reads gain nothing from being asked together).
  void prefetch(std::vector<std::int64_t> row_ids) const;

 private:
  RowPagePrefetch(int fd, std::uint32_t root, std::uint32_t page_size, std::uint32_t page_count)
      : fd_(fd), root_(root), page_size_(page_size), page_count_(page_count) {}

  static std::optional<RowPagePrefetch> open_through(db::Connection& connection, int fd,
                                                     std::string_view table);
  void ask_for(const std::vector<std::uint32_t>& pages) const;
  // The b-tree kind byte of `page`; 0 when it does not read.
  unsigned char read_kind(std::uint32_t page) const;

  int fd_;  // SQLite's own, never closed here
  std::uint32_t root_;
  std::uint32_t page_size_;
  std::uint32_t page_count_;
};

}  // namespace internal
}  // namespace varmello::vault
