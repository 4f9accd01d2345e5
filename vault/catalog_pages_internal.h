#pragma once
// The pages of a damaged "catalog.db" read as bytes, without SQLite, for the salvage
// (catalog_salvage.cc): the page size of a file whose header is gone, the cells of a b-tree page
// and the records they hold (overflow pages followed), the rows a table's b-tree still holds,
// and the rows of the schema table ("sqlite_schema") found on the pages beside the first. Only
// what the salvage needs of the file format is read; every offset is checked against the page,
// so a damaged page reads as nothing rather than as a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/syscall.h"

namespace varmello::vault::catalog_pages {

// The b-tree page kinds, as the page's first header byte says.
inline constexpr unsigned char kIndexInterior = 0x02;
inline constexpr unsigned char kTableInterior = 0x05;
inline constexpr unsigned char kIndexLeaf = 0x0A;
inline constexpr unsigned char kTableLeaf = 0x0D;

// The file format's big-endian integers at `offset`; the caller has checked that they lie within
// `bytes`.
inline std::uint32_t read_u16(std::string_view bytes, std::size_t offset) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset])) << 8) |
         static_cast<unsigned char>(bytes[offset + 1]);
}

inline std::uint32_t read_u32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

// The bytes of a database file, page by page (pages count from 1).
class PageFile {
 public:
  static base::Result<PageFile> open(const std::filesystem::path& file);

  std::uint64_t file_size() const { return file_size_; }
  std::uint32_t page_size() const { return page_size_; }
  std::uint32_t page_count() const;
  void set_page_size(std::uint32_t page_size) { page_size_ = page_size; }
  // The page's bytes; empty when it lies beyond the file or does not read.
  std::string page(std::uint32_t number) const;

 private:
  base::UniqueFd fd_;
  std::uint64_t file_size_ = 0;
  std::uint32_t page_size_ = 4096;
};

// A value of a record: SQLite's storage classes.
struct RecordValue {
  enum class Kind { null, integer, real, text, blob };
  Kind kind = Kind::null;
  std::int64_t integer = 0;
  std::string bytes;  // text or blob
};

// A cell of a table leaf: its rowid and its record's values.
struct TableRow {
  std::int64_t rowid = 0;
  std::vector<RecordValue> values;
};

// Whether `page` (page `number` of a file of `page_count` pages) is laid out as a b-tree page:
// its kind, cell count, content area and cell offsets all within the page.
bool is_btree_page(std::string_view page, std::uint32_t number, std::uint32_t page_count);

// The page size (512 to 65536) with which the most pages of `file` read as b-tree pages; none
// when no size shows any.
std::optional<std::uint32_t> guess_page_size(PageFile& file);

// The rows on table leaf page `number`; none when it is not one or a cell does not decode.
std::optional<std::vector<TableRow>> table_leaf_rows(const PageFile& file, std::uint32_t number);

// The rows the b-tree whose root is page `root` holds on the pages that read: the cells of a
// table tree's leaves, every cell of an index tree (a table WITHOUT ROWID). A child page that is
// not a b-tree page, or a page met twice, is passed over.
std::uint64_t count_tree_rows(const PageFile& file, std::uint32_t root);

// The rows on the first leaf that reads of the table b-tree whose root is page `root` (the root
// itself when it is a leaf), children taken from the left; none when no leaf reads.
std::optional<std::vector<TableRow>> first_readable_leaf_rows(const PageFile& file,
                                                              std::uint32_t root);

// A row of the schema table as found on a page: the object's kind ("table", "index", "view",
// "trigger"), name, table, root page and statement (empty for an automatic index).
struct SchemaRow {
  std::int64_t rowid = 0;
  std::string type;
  std::string name;
  std::string table;
  std::int64_t root_page = 0;
  std::string sql;
  std::uint32_t found_on = 0;  // the page the row was read from
};

// The rows of the schema table on the leaves of its b-tree that are not the first page: every
// table leaf page whose cells all read as schema rows. A large schema (a catalog's) spans many
// leaves under an interior first page, so its rows outlive a first page that was zeroed. Leaves
// freed by an earlier change of the schema may still hold old rows; the caller picks among them.
std::vector<SchemaRow> find_schema_rows(const PageFile& file);

// The pages the free-list pages found in `file` name as free, with those pages themselves: the
// free-list's first page is named only by the lost header, but its pages still say which pages
// are free (a count and page numbers that a b-tree or text page never reads as).
std::set<std::uint32_t> find_free_pages(const PageFile& file);

}  // namespace varmello::vault::catalog_pages
