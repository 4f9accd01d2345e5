// The b-tree layout read here is SQLite's file format: big-endian integers, variable-length
// integers of one to nine bytes, the first page's b-tree header after the 100-byte file header,
// and a table interior page as its kind (5), its cell count, its right-most child and an array of
// cell offsets, each cell a left child page and the largest rowid under it.

#include "vault/catalog/row_page_prefetch_internal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "base/syscall.h"
#include "vault/catalog_pages_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::internal {
namespace {

using catalog_pages::read_u16;
using catalog_pages::read_u32;

using catalog_pages::kTableInterior;
using catalog_pages::kTableLeaf;
// Deeper than any table of a catalog could grow: a damaged or moving file never loops.
constexpr int kMaxDepth = 24;

// A variable-length integer at `offset` (moved past it); none when it runs past the bytes.
std::optional<std::int64_t> read_varint(std::string_view bytes, std::size_t& offset) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (offset >= bytes.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[offset++]);
    if (i == 8) return static_cast<std::int64_t>((value << 8) | byte);
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return static_cast<std::int64_t>(value);
  }
  return static_cast<std::int64_t>(value);
}

// A page and the sorted row ids to be found under it.
struct Descent {
  std::uint32_t page = 0;
  std::vector<std::int64_t> row_ids;
};

// The descriptor through which SQLite reads the database file `file`, found by the file's
// inode among the process's descriptors; none when the process holds none. The search must not
// open and close a descriptor of its own: closing any descriptor of a file drops every POSIX lock
// the process holds on it, SQLite's shared lock of the open read transaction included.
// The last descriptor found is tried first, with one fstat, so that a search does not list the
// process's descriptors each time; a descriptor number reused by another file no longer matches
// the inode and the list is read again.
std::optional<int> sqlite_descriptor_of(const std::filesystem::path& file) {
  const auto wanted = base::sys::stat(file);
  if (!wanted || !S_ISREG(wanted->st_mode)) return std::nullopt;
  const auto same_file = [&](int fd) {
    const auto held = base::sys::fstat(fd);
    return held && S_ISREG(held->st_mode) && held->st_dev == wanted->st_dev &&
           held->st_ino == wanted->st_ino;
  };
  static std::atomic<int> last_found{-1};
  if (const int cached = last_found.load(std::memory_order_relaxed);
      cached >= 0 && same_file(cached)) {
    return cached;
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    if (same_file(fd)) {
      last_found.store(fd, std::memory_order_relaxed);
      return fd;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RowPagePrefetch> RowPagePrefetch::open(db::Connection& connection,
                                                     std::string_view table) {
  const char* file = sqlite3_db_filename(connection.handle(), "main");
  if (file == nullptr || *file == '\0') return std::nullopt;
  const std::optional<int> fd = sqlite_descriptor_of(file);
  if (!fd) return std::nullopt;
  return open_through(connection, *fd, table);
}

std::optional<RowPagePrefetch> RowPagePrefetch::for_table(db::Connection& connection,
                                                          std::string_view table) const {
  return open_through(connection, fd_, table);
}

std::optional<RowPagePrefetch> RowPagePrefetch::open_through(db::Connection& connection, int fd,
                                                             std::string_view table) {
  const auto root = connection.query_int64(
      "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?1", table);
  const auto page_size = connection.query_int64("PRAGMA page_size");
  if (!root || !page_size || *root < 1 || *page_size < 512 || *page_size > 65536) {
    return std::nullopt;
  }
  const auto status = base::sys::fstat(fd);
  if (!status || status->st_size <= 0) return std::nullopt;
  const auto pages =
      static_cast<std::uint64_t>(status->st_size) / static_cast<std::uint64_t>(*page_size);
  return RowPagePrefetch(fd, static_cast<std::uint32_t>(*root),
                         static_cast<std::uint32_t>(*page_size),
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, UINT32_MAX)));
}

unsigned char RowPagePrefetch::read_kind(std::uint32_t page) const {
  unsigned char kind = 0;
  const std::uint64_t offset =
      static_cast<std::uint64_t>(page - 1) * page_size_ + (page == 1 ? 100 : 0);
  const auto read =
      base::sys::pread(fd_, std::span<char>(reinterpret_cast<char*>(&kind), 1), offset);
  return read && *read == 1 ? kind : 0;
}

void RowPagePrefetch::ask_for(const std::vector<std::uint32_t>& pages) const {
  for (std::uint32_t page : pages) {
    // Only a hint: a page the kernel does not take is read when SQLite asks for it.
    (void)base::sys::fadvise(fd_, static_cast<std::uint64_t>(page - 1) * page_size_, page_size_,
                             POSIX_FADV_WILLNEED);
  }
}

std::vector<std::uint32_t> RowPagePrefetch::leaf_pages(std::vector<std::int64_t> row_ids) const {
  std::vector<std::uint32_t> leaves;
  if (row_ids.empty()) return leaves;
  std::sort(row_ids.begin(), row_ids.end());
  row_ids.erase(std::unique(row_ids.begin(), row_ids.end()), row_ids.end());
  std::vector<Descent> level;
  level.push_back({root_, std::move(row_ids)});
  std::string bytes(page_size_, '\0');
  for (int depth = 0; depth < kMaxDepth && !level.empty(); ++depth) {
    if (level.size() > 1) {
      std::vector<std::uint32_t> pages;
      for (const Descent& descent : level) pages.push_back(descent.page);
      ask_for(pages);
    }
    // Every leaf of a b-tree lies at the same depth: when the level's first page is a leaf, so
    // are the others, which are then only asked for, not read here.
    if (read_kind(level.front().page) == kTableLeaf) {
      for (const Descent& descent : level) leaves.push_back(descent.page);
      break;
    }
    std::vector<Descent> next;
    for (Descent& descent : level) {
      const auto read =
          base::sys::pread(fd_, bytes, static_cast<std::uint64_t>(descent.page - 1) * page_size_);
      if (!read || *read != page_size_) continue;
      const std::string_view page(bytes);
      const std::size_t header = descent.page == 1 ? 100 : 0;
      const auto kind = static_cast<unsigned char>(page[header]);
      if (kind == kTableLeaf) {
        leaves.push_back(descent.page);
        continue;
      }
      if (kind != kTableInterior) continue;
      const std::uint32_t cells = read_u16(page, header + 3);
      const std::uint32_t right_most = read_u32(page, header + 8);
      const std::size_t pointers = header + 12;
      if (pointers + 2 * static_cast<std::size_t>(cells) > page.size()) continue;
      // The ids go to the first cell whose key is at least theirs, the rest to the right-most
      // child; both lists are sorted, so one pass over each.
      std::size_t at = 0;
      const auto hand_down = [&](std::uint32_t child, std::int64_t up_to, bool all) {
        std::vector<std::int64_t> taken;
        while (at < descent.row_ids.size() && (all || descent.row_ids[at] <= up_to)) {
          taken.push_back(descent.row_ids[at++]);
        }
        if (taken.empty() || child < 1 || child > page_count_) return;
        next.push_back({child, std::move(taken)});
      };
      bool readable = true;
      for (std::uint32_t cell = 0; cell < cells && at < descent.row_ids.size(); ++cell) {
        std::size_t offset = read_u16(page, pointers + 2 * cell);
        if (offset + 4 >= page.size()) {
          readable = false;
          break;
        }
        const std::uint32_t child = read_u32(page, offset);
        offset += 4;
        const std::optional<std::int64_t> key = read_varint(page, offset);
        if (!key) {
          readable = false;
          break;
        }
        hand_down(child, *key, false);
      }
      if (readable) hand_down(right_most, 0, true);
    }
    level = std::move(next);
  }
  std::sort(leaves.begin(), leaves.end());
  leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
  return leaves;
}

void RowPagePrefetch::prefetch(std::vector<std::int64_t> row_ids) const {
  if (row_ids.size() < 2) return;
  ask_for(leaf_pages(std::move(row_ids)));
}

}  // namespace varmello::vault::internal
