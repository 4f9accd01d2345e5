// Reading the pages of a damaged catalog as bytes (see catalog_pages_internal.h). The layout
// read here is SQLite's file format: big-endian integers, variable-length integers of one to
// nine bytes, b-tree pages with a header, an array of cell offsets and a cell content area, and
// payloads too large for their page continued on a chain of overflow pages.

#include "vault/catalog_pages_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <system_error>

namespace varmello::vault::catalog_pages {
namespace {

namespace fs = std::filesystem;

// A variable-length integer at `offset`: its value, and `offset` moved past it. None when it
// runs past `end`.
std::optional<std::uint64_t> read_varint(std::string_view bytes, std::size_t& offset,
                                         std::size_t end) {
  // Each of the first eight bytes gives its low seven bits, and a clear top bit ends the number:
  // 0x81 0x00 is (1 << 7) | 0 = 128. The offset also moves when the read fails, so a caller must
  // not go on from it then.
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (offset >= end) return std::nullopt;
    const auto byte = static_cast<unsigned char>(bytes[offset++]);
    // The ninth byte has no continuation bit and gives all eight of its bits: 8 * 7 + 8 = 64, a
    // full 64-bit value.
    if (i == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return value;
  }
  return value;
}

bool is_interior(unsigned char kind) { return kind == kIndexInterior || kind == kTableInterior; }

bool is_table_kind(unsigned char kind) { return kind == kTableLeaf || kind == kTableInterior; }

// Where the b-tree header of page `number` starts: after the file header on the first page.
std::size_t header_offset(std::uint32_t number) { return number == 1 ? 100 : 0; }

// The offsets of the cells of a page that is_btree_page accepted.
std::vector<std::size_t> cell_offsets(std::string_view page, std::uint32_t number) {
  const std::size_t header = header_offset(number);
  const unsigned char kind = static_cast<unsigned char>(page[header]);
  // An interior page's header is four bytes longer, as it ends with the number of the right-most
  // child.
  const std::size_t array = header + (is_interior(kind) ? 12 : 8);
  const std::uint32_t cells = read_u16(page, header + 3);
  std::vector<std::size_t> offsets;
  offsets.reserve(cells);
  // These reads are not checked here: is_btree_page has made sure that the whole array lies within
  // the page.
  for (std::uint32_t i = 0; i < cells; ++i) offsets.push_back(read_u16(page, array + 2 * i));
  return offsets;
}

// How much of a payload of `size` bytes stays on its b-tree page (the rest goes to overflow
// pages), for pages of `usable` bytes.
std::size_t local_payload(std::uint64_t size, std::uint32_t usable, bool table_leaf) {
  // With 4096 usable bytes a table leaf keeps up to 4061 bytes of a payload, and an index page up
  // to 1002.
  const std::uint64_t most = table_leaf ? usable - 35 : (usable - 12) * 64 / 255 - 23;
  if (size <= most) return static_cast<std::size_t>(size);
  const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
  // Chosen so that the overflow pages are filled whole, if the page can hold the rest. For a table
  // leaf of 4096 bytes, least is 489: a payload of 5000 keeps 489 + 4511 % 4092 = 908, and the
  // other 4092 fill one overflow page. A payload of 4580 would keep all 4580, more than 4061, so
  // it keeps 489.
  const std::uint64_t kept = least + (size - least) % (usable - 4);
  return static_cast<std::size_t>(kept <= most ? kept : least);
}

// The whole payload of a cell whose payload (of `size` bytes) starts at `offset` on `page`:
// the bytes kept on the page, then those of the overflow pages. None when it runs past the page
// or the chain breaks.
std::optional<std::string> cell_payload(const PageFile& file, std::string_view page,
                                        std::size_t offset, std::uint64_t size, bool table_leaf) {
  const std::uint32_t usable = file.page_size();
  // The size comes from the damaged page itself. The cap bounds what can be gathered, and keeps
  // the sum in the bounds check below from wrapping.
  if (size > std::uint64_t{1} << 31) return std::nullopt;
  const std::size_t local = local_payload(size, usable, table_leaf);
  const bool overflows = local < size;
  // The four more bytes are the number of the first overflow page, which follows the part kept on
  // the page.
  if (offset + local + (overflows ? 4 : 0) > page.size()) return std::nullopt;
  std::string payload(page.substr(offset, local));
  if (!overflows) return payload;
  std::uint32_t next = read_u32(page, offset + local);
  std::set<std::uint32_t> seen;
  while (payload.size() < size) {
    // Zero ends a chain, and page 1 is never an overflow page, so either one here means that the
    // chain stopped before the payload was whole. The set of seen pages stops a chain that loops
    // back on itself.
    if (next < 2 || next > file.page_count() || !seen.insert(next).second) return std::nullopt;
    const std::string overflow = file.page(next);
    if (overflow.size() < usable) return std::nullopt;
    // An overflow page starts with the four-byte number of the next one, so it carries usable - 4
    // bytes of payload; the last page gives only what is still wanted.
    const std::size_t take = std::min<std::uint64_t>(usable - 4, size - payload.size());
    payload.append(overflow, 4, take);
    // On the last page this number is read but not used, as the payload's size ends the loop.
    next = read_u32(overflow, 0);
  }
  return payload;
}

// The serial types of a record's header, read from its first bytes (which stay on the page).
std::optional<std::vector<std::uint64_t>> serial_types(std::string_view record) {
  std::size_t offset = 0;
  const std::optional<std::uint64_t> header_size = read_varint(record, offset, record.size());
  // The header's size counts its own varint too, so a size smaller than the bytes just read is
  // impossible. In the header 03 01 0F, the size 3 covers itself and two types: 1, a one-byte
  // integer, and 15, a text of one byte.
  if (!header_size || *header_size > record.size() || *header_size < offset) return std::nullopt;
  std::vector<std::uint64_t> types;
  while (offset < *header_size) {
    const std::optional<std::uint64_t> type = read_varint(record, offset, *header_size);
    // SQLite reserves the types 10 and 11 for its own use, so they are taken as a sign that this
    // is not a stored record.
    if (!type || *type == 10 || *type == 11) return std::nullopt;
    types.push_back(*type);
  }
  return types;
}

// Types 8 and 9 take no bytes, as the type itself is the value 0 or 1. From 12 on the type carries
// the length: 18 is a blob and 19 a text, both of (type - 12) / 2 = 3 bytes. The caller must have
// ruled out 10 and 11, for which the subtraction would wrap.
std::size_t serial_size(std::uint64_t type) {
  static constexpr std::array<std::size_t, 10> kFixed = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
  if (type < kFixed.size()) return kFixed[type];
  return static_cast<std::size_t>((type - 12) / 2);
}

std::optional<std::vector<RecordValue>> decode_record(std::string_view record) {
  const std::optional<std::vector<std::uint64_t>> types = serial_types(record);
  if (!types) return std::nullopt;
  std::size_t offset = 0;
  // Cannot be empty: serial_types has just read the same varint. The values start right after the
  // header, in the order of its types.
  const std::uint64_t header_size = *read_varint(record, offset, record.size());
  offset = static_cast<std::size_t>(header_size);
  std::vector<RecordValue> values;
  for (std::uint64_t type : *types) {
    const std::size_t size = serial_size(type);
    if (offset + size > record.size()) return std::nullopt;
    RecordValue value;
    if (type >= 1 && type <= 6) {
      value.kind = RecordValue::Kind::integer;
      // Starts from all ones when the first byte's top bit is set, so that short negative numbers
      // keep their sign: the single byte 0xFE gives -2, not 254.
      std::uint64_t bits =
          static_cast<unsigned char>(record[offset]) & 0x80 ? ~std::uint64_t{0} : 0;
      for (std::size_t i = 0; i < size; ++i) {
        bits = (bits << 8) | static_cast<unsigned char>(record[offset + i]);
      }
      value.integer = static_cast<std::int64_t>(bits);
    } else if (type == 8 || type == 9) {
      value.kind = RecordValue::Kind::integer;
      value.integer = type == 9 ? 1 : 0;
    } else if (type == 7) {
      value.kind = RecordValue::Kind::real;
      // A real is not decoded: bytes holds its eight bytes as stored, big-endian. A type 0 matches
      // no branch and leaves the value null.
      value.bytes.assign(record.substr(offset, size));
    } else if (type >= 12) {
      value.kind = type % 2 == 0 ? RecordValue::Kind::blob : RecordValue::Kind::text;
      value.bytes.assign(record.substr(offset, size));
    }
    offset += size;
    values.push_back(std::move(value));
  }
  return values;
}

// A table leaf cell at `offset`: its payload size and rowid, with `offset` moved to the payload.
struct LeafCellHead {
  std::uint64_t payload_size = 0;
  std::int64_t rowid = 0;
};

std::optional<LeafCellHead> leaf_cell_head(std::string_view page, std::size_t& offset) {
  const std::optional<std::uint64_t> size = read_varint(page, offset, page.size());
  if (!size) return std::nullopt;
  const std::optional<std::uint64_t> rowid = read_varint(page, offset, page.size());
  if (!rowid) return std::nullopt;
  // Rowids are signed but stored as the unsigned varint of the same 64 bits: nine bytes of 0xFF
  // read as all ones, which is -1 here.
  return LeafCellHead{*size, static_cast<std::int64_t>(*rowid)};
}

bool is_text(std::uint64_t type) { return type >= 13 && type % 2 == 1; }

// Whether a record's serial types are those of a schema row: four texts and an integer, the
// statement null for an automatic index.
bool schema_shaped(const std::vector<std::uint64_t>& types) {
  // The fourth value is the root page. Type 7, a real, is refused there, while 8 must pass: views
  // and triggers have the root page 0, which may be stored as that type.
  return types.size() == 5 && is_text(types[0]) && is_text(types[1]) && is_text(types[2]) &&
         types[3] <= 9 && types[3] != 7 && (types[4] == 0 || is_text(types[4]));
}

bool schema_kind(std::string_view type) {
  return type == "table" || type == "index" || type == "view" || type == "trigger";
}

}  // namespace

// The file's size is taken once, here, and later page counts rest on it. The page size stays at
// 4096 until set_page_size or guess_page_size changes it.
base::Result<PageFile> PageFile::open(const fs::path& file) {
  PageFile pages;
  pages.fd_ = TRY(base::sys::open(file, O_RDONLY | O_CLOEXEC));
  const struct stat status = TRY(base::sys::fstat(pages.fd_.get()));
  pages.file_size_ = static_cast<std::uint64_t>(status.st_size);
  return pages;
}

// A partial page at the end of the file is not counted: 10000 bytes in pages of 4096 are 2 pages.
std::uint32_t PageFile::page_count() const {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(file_size_ / page_size_, std::numeric_limits<std::uint32_t>::max()));
}

std::string PageFile::page(std::uint32_t number) const {
  if (number == 0 || number > page_count()) return {};
  std::string bytes(page_size_, '\0');
  std::size_t done = 0;
  // Widened before the multiplication, so that offsets past 4 GiB do not wrap.
  const std::uint64_t start = static_cast<std::uint64_t>(number - 1) * page_size_;
  while (done < bytes.size()) {
    auto read = base::sys::pread(fd_.get(), std::span<char>(bytes).subspan(done), start + done);
    // A read may return fewer bytes than asked, hence the loop. Zero means that the file ended
    // early, perhaps cut since it was opened; the page is then given up whole rather than returned
    // with a tail of zeros.
    if (!read || *read == 0) return {};
    done += *read;
  }
  return bytes;
}

// The gate for the other readers here: once a page passes, its cell array, its child numbers and
// the first four bytes of each cell can be read without further checks. An empty string, which
// PageFile::page gives on failure, does not pass.
bool is_btree_page(std::string_view page, std::uint32_t number, std::uint32_t page_count) {
  const std::size_t header = header_offset(number);
  if (page.size() < header + 12) return false;
  const auto kind = static_cast<unsigned char>(page[header]);
  if (kind != kIndexInterior && kind != kTableInterior && kind != kIndexLeaf &&
      kind != kTableLeaf) {
    return false;
  }
  const std::size_t array = header + (is_interior(kind) ? 12 : 8);
  const std::uint32_t cells = read_u16(page, header + 3);
  std::uint32_t content = read_u16(page, header + 5);
  // The field has two bytes and cannot hold 65536, so the format writes 0 for it. Such a page
  // passes the next check only when pages are that large.
  if (content == 0) content = 65536;
  const std::uint32_t first_free = read_u16(page, header + 1);
  const std::size_t array_end = array + 2 * std::size_t{cells};
  // Must come before the loop over the cells, which reads the array without checks of its own. For
  // a leaf with 3 cells the array runs from 8 to 14, and the content may not start before 14.
  if (array_end > content || content > page.size()) return false;
  if (first_free != 0 && (first_free < array_end || first_free + 4 > page.size())) return false;
  // The header counts the stray bytes in gaps too small for a free block; a well-formed page has
  // at most 60.
  if (static_cast<unsigned char>(page[header + 7]) > 60) return false;
  if (is_interior(kind)) {
    const std::uint32_t right = read_u32(page, header + 8);
    if (right < 2 || right > page_count) return false;
  }
  for (std::uint32_t i = 0; i < cells; ++i) {
    const std::uint32_t cell = read_u16(page, array + 2 * i);
    // Four bytes is the least a cell takes, and as much as an interior cell needs for its child's
    // number.
    if (cell < content || cell + 4 > page.size()) return false;
  }
  return true;
}

std::optional<std::uint32_t> guess_page_size(PageFile& file) {
  // The first pages show it: a page read with too small a size has its cells beyond its end,
  // with too large a size only every other page is seen.
  constexpr std::uint32_t kPagesLooked = 2048;
  std::optional<std::uint32_t> best;
  std::uint32_t best_count = 0;
  const std::uint32_t kept = file.page_size();
  for (std::uint32_t size = 512; size <= 65536; size *= 2) {
    file.set_page_size(size);
    const std::uint32_t pages = std::min(file.page_count(), kPagesLooked);
    std::uint32_t count = 0;
    // Starts at page 2, since the first page is the one whose header may be gone.
    for (std::uint32_t number = 2; number <= pages; ++number) {
      if (is_btree_page(file.page(number), number, file.page_count())) ++count;
    }
    // Strictly more, so a tie goes to the smaller size, and a size that shows no b-tree page is
    // never taken.
    if (count > best_count) {
      best = size;
      best_count = count;
    }
  }
  // The trial sizes were set on the caller's file, so it is left with the best one, or with its
  // earlier size when none was found.
  file.set_page_size(best.value_or(kept));
  return best;
}

// All or nothing: one cell that does not decode gives up the whole page, so a caller never takes
// part of a leaf for all of it.
std::optional<std::vector<TableRow>> table_leaf_rows(const PageFile& file, std::uint32_t number) {
  const std::string page = file.page(number);
  if (!is_btree_page(page, number, file.page_count())) return std::nullopt;
  if (static_cast<unsigned char>(page[header_offset(number)]) != kTableLeaf) return std::nullopt;
  std::vector<TableRow> rows;
  for (std::size_t offset : cell_offsets(page, number)) {
    std::optional<LeafCellHead> head = leaf_cell_head(page, offset);
    if (!head) return std::nullopt;
    std::optional<std::string> payload =
        cell_payload(file, page, offset, head->payload_size, /*table_leaf=*/true);
    if (!payload) return std::nullopt;
    std::optional<std::vector<RecordValue>> values = decode_record(*payload);
    if (!values) return std::nullopt;
    rows.push_back({head->rowid, std::move(*values)});
  }
  return rows;
}

std::optional<std::vector<TableRow>> first_readable_leaf_rows(const PageFile& file,
                                                              std::uint32_t root) {
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> pending = {root};
  // Depth first, with a stack. Pages that do not read are skipped, so a damaged leaf leads on to
  // the next one to its right. An empty leaf does read, and ends the search with no rows.
  while (!pending.empty()) {
    const std::uint32_t number = pending.back();
    pending.pop_back();
    if (!seen.insert(number).second) continue;
    const std::string page = file.page(number);
    if (!is_btree_page(page, number, file.page_count())) continue;
    const auto kind = static_cast<unsigned char>(page[header_offset(number)]);
    if (kind == kTableLeaf) {
      if (auto rows = table_leaf_rows(file, number)) return rows;
      continue;
    }
    if (kind != kTableInterior) continue;
    // The right-most child last, the leftmost first: the stack takes them in reverse.
    pending.push_back(read_u32(page, header_offset(number) + 8));
    const std::vector<std::size_t> cells = cell_offsets(page, number);
    // With the children 5 and 8 and the right-most 12, the stack takes 12, 8, 5, and page 5 is
    // looked at first.
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
      pending.push_back(read_u32(page, *cell));
    }
  }
  return std::nullopt;
}

// Counts cells without decoding them, so the count can be higher than the number of rows that
// table_leaf_rows could give back.
std::uint64_t count_tree_rows(const PageFile& file, std::uint32_t root) {
  const std::string root_page = file.page(root);
  if (!is_btree_page(root_page, root, file.page_count())) return 0;
  const bool table_tree = is_table_kind(static_cast<unsigned char>(root_page[header_offset(root)]));
  std::uint64_t rows = 0;
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> pending = {root};
  while (!pending.empty()) {
    const std::uint32_t number = pending.back();
    pending.pop_back();
    if (!seen.insert(number).second) continue;
    const std::string page = file.page(number);
    if (!is_btree_page(page, number, file.page_count())) continue;
    const std::size_t header = header_offset(number);
    const auto kind = static_cast<unsigned char>(page[header]);
    // A child of the other kind belongs to some other tree, perhaps because the page was reused,
    // and its cells must not be counted.
    if (is_table_kind(kind) != table_tree) continue;
    const std::vector<std::size_t> cells = cell_offsets(page, number);
    // Interior cells of a table tree hold only keys to steer by, those of an index tree hold
    // entries of their own. An interior page with 2 cells over three leaves of 10 counts 30 in a
    // table tree and 32 in an index tree.
    if (!is_interior(kind) || !table_tree) rows += cells.size();
    if (!is_interior(kind)) continue;
    for (std::size_t cell : cells) pending.push_back(read_u32(page, cell));
    pending.push_back(read_u32(page, header + 8));
  }
  return rows;
}

std::vector<SchemaRow> find_schema_rows(const PageFile& file) {
  std::vector<SchemaRow> found;
  for (std::uint32_t number = 2; number <= file.page_count(); ++number) {
    const std::string page = file.page(number);
    if (!is_btree_page(page, number, file.page_count())) continue;
    if (static_cast<unsigned char>(page[0]) != kTableLeaf) continue;
    const std::vector<std::size_t> cells = cell_offsets(page, number);
    // The record headers first, on the page itself: most leaves are some other table's.
    const bool shaped = !cells.empty() && std::all_of(cells.begin(), cells.end(), [&](auto cell) {
      std::size_t offset = cell;
      std::optional<LeafCellHead> head = leaf_cell_head(page, offset);
      if (!head) return false;
      // The payload's size is not checked yet and may run past the page, so the view is cut at the
      // page's end. A record header that does not fit in this part fails in serial_types.
      const std::size_t local =
          std::min(local_payload(head->payload_size, file.page_size(), true), page.size() - offset);
      std::optional<std::vector<std::uint64_t>> types =
          serial_types(std::string_view(page).substr(offset, local));
      return types && schema_shaped(*types);
    });
    if (!shaped) continue;
    std::optional<std::vector<TableRow>> rows = table_leaf_rows(file, number);
    if (!rows) continue;
    std::vector<SchemaRow> on_page;
    for (TableRow& row : *rows) {
      const auto& values = row.values;
      // The types alone also fit other tables with four texts and an integer, so the first value
      // must name a kind of schema object.
      if (values.size() != 5 || !schema_kind(values[0].bytes)) break;
      on_page.push_back({row.rowid, values[0].bytes, values[1].bytes, values[2].bytes,
                         values[3].integer, values[4].bytes, number});
    }
    // One row that does not fit drops the page, even if rows before it looked right.
    if (on_page.size() != rows->size()) continue;
    found.insert(found.end(), on_page.begin(), on_page.end());
  }
  return found;
}

std::set<std::uint32_t> find_free_pages(const PageFile& file) {
  const std::uint32_t pages = file.page_count();
  // A free-list page holds the next page's number, a count, then that many page numbers of four
  // bytes each: with pages of 4096 bytes, at most 1024 - 2 = 1022.
  const std::uint32_t most = file.page_size() / 4 - 2;
  std::set<std::uint32_t> free;
  for (std::uint32_t number = 2; number <= pages; ++number) {
    const std::string page = file.page(number);
    if (page.size() < 8) continue;
    const std::uint32_t next = read_u32(page, 0);
    const std::uint32_t count = read_u32(page, 4);
    // A zeroed page has the count 0 and is passed over here. A b-tree page starts with its kind,
    // at least 0x02, so its first four bytes read as a next page of 33554432 or more, beyond the
    // end of a smaller file.
    if ((next != 0 && (next < 2 || next > pages)) || count == 0 || count > most) continue;
    std::set<std::uint32_t> named;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t leaf = read_u32(page, 8 + 4 * std::size_t{i});
      // Leaving the loop early keeps named smaller than count, which the check below takes as a
      // refusal: one bad or repeated number rules out the whole page.
      if (leaf < 2 || leaf > pages || leaf == number || !named.insert(leaf).second) break;
    }
    if (named.size() != count) continue;
    // The next page's number is not added on its word alone: that page is added when it passes
    // these checks itself or is named as a leaf.
    free.insert(number);
    free.insert(named.begin(), named.end());
  }
  return free;
}

}  // namespace varmello::vault::catalog_pages
