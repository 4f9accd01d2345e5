// A new first page for the salvage's working copy of a damaged catalog (see
// catalog_first_page_internal.h): the header, then an empty schema table that SQLite itself
// fills with the tables found, through "writable_schema". The pages SQLite needs for the schema
// rows are added at the end of the file (the header names no free-list), so no page of the
// damaged catalog is written over.

#include "vault/catalog_first_page_internal.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/log.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/catalog_pages_internal.h"

namespace varmello::vault {
namespace catalog_first_page {
namespace {

namespace fs = std::filesystem;
using catalog_pages::PageFile;
using catalog_pages::SchemaRow;

void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

bool is_virtual(const SchemaRow& row) {
  return base::ascii_lowercase(row.sql).starts_with("create virtual table");
}

// Whether the row's root page is where its table's b-tree could start: a b-tree page of the
// table's kind (a table WITHOUT ROWID is stored as an index), or none for a virtual table.
bool root_fits(const PageFile& file, const SchemaRow& row) {
  if (is_virtual(row)) return row.root_page == 0;
  if (row.root_page < 2 || row.root_page > file.page_count()) return false;
  const auto root = static_cast<std::uint32_t>(row.root_page);
  const std::string page = file.page(root);
  if (!catalog_pages::is_btree_page(page, root, file.page_count())) return false;
  const auto kind = static_cast<unsigned char>(page[0]);
  const bool without_rowid =
      base::ascii_lowercase(row.sql).find("without rowid") != std::string::npos;
  return without_rowid ? kind == catalog_pages::kIndexLeaf || kind == catalog_pages::kIndexInterior
                       : kind == catalog_pages::kTableLeaf || kind == catalog_pages::kTableInterior;
}

bool same_row(const SchemaRow& a, const SchemaRow& b) {
  return a.name == b.name && a.table == b.table && a.root_page == b.root_page && a.sql == b.sql;
}

// The tables of the schema as its last change left it, from the rows found. Rows left on freed
// leaves give way to those on live ones; of two tables of one name, or on one root page, the later
// (the higher rowid: SQLite numbers schema rows upwards) is kept.
std::vector<SchemaRow> live_tables(const PageFile& file, const std::vector<SchemaRow>& rows,
                                   const std::set<std::uint32_t>& free_pages) {
  std::map<std::int64_t, std::vector<SchemaRow>> by_rowid;
  for (const SchemaRow& row : rows) {
    if (row.type != "table" || !root_fits(file, row)) continue;
    by_rowid[row.rowid].push_back(row);
  }
  std::map<std::string, SchemaRow> by_name;
  for (auto& [rowid, candidates] : by_rowid) {
    const auto live = std::find_if(candidates.begin(), candidates.end(), [&](const SchemaRow& row) {
      return !free_pages.contains(row.found_on);
    });
    const SchemaRow& chosen = live != candidates.end() ? *live : candidates.front();
    for (const SchemaRow& other : candidates) {
      if (!same_row(other, chosen) && !free_pages.contains(other.found_on)) {
        base::log_warn("two schema rows of one number in the damaged catalog",
                       {{"kept", chosen.name}, {"passed_over", other.name}});
      }
    }
    by_name[base::ascii_lowercase(chosen.name)] = chosen;  // rowids ascend: the later wins
  }
  std::map<std::int64_t, SchemaRow> by_root;
  std::vector<SchemaRow> virtual_tables;
  for (auto& [name, row] : by_name) {
    if (row.root_page == 0) {
      virtual_tables.push_back(row);
      continue;
    }
    auto [at, inserted] = by_root.try_emplace(row.root_page, row);
    if (!inserted && at->second.rowid < row.rowid) at->second = row;
  }
  std::vector<SchemaRow> tables = std::move(virtual_tables);
  for (auto& [root, row] : by_root) tables.push_back(std::move(row));
  std::sort(tables.begin(), tables.end(),
            [](const SchemaRow& a, const SchemaRow& b) { return a.rowid < b.rowid; });
  return tables;
}

// Whether a value of `kind` can be stored in a column declared `type`: a column of text affinity
// turns numbers into text, one of numeric affinity keeps numbers as numbers (and the rows the
// catalog writes give each column the class it is declared with).
bool value_fits(const catalog_pages::RecordValue& value, const std::string& type) {
  using Kind = catalog_pages::RecordValue::Kind;
  if (value.kind == Kind::null || value.kind == Kind::blob) return true;
  const bool text_affinity = type.find("char") != std::string::npos ||
                             type.find("clob") != std::string::npos ||
                             type.find("text") != std::string::npos;
  if (text_affinity) return value.kind == Kind::text;
  if (type.empty() || type.find("blob") != std::string::npos) return true;
  return value.kind != Kind::text;
}

// Whether the first leaf that reads of the tree at `root` holds rows of the shape of `table`: no
// more values than it has columns (rows written before a column was added have fewer), each of a
// class its column takes.
bool rows_fit(const PageFile& file, const KnownTable& table) {
  if (table.root_page < 2 || table.root_page > file.page_count()) return false;
  std::optional<std::vector<catalog_pages::TableRow>> rows =
      catalog_pages::first_readable_leaf_rows(file, static_cast<std::uint32_t>(table.root_page));
  if (!rows) return false;
  return std::all_of(rows->begin(), rows->end(), [&](const catalog_pages::TableRow& row) {
    if (row.values.empty() || row.values.size() > table.column_types.size()) return false;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      if (!value_fits(row.values[i], table.column_types[i])) return false;
    }
    return true;
  });
}

// The known tables that stand in for those no schema row names: each at the root the fresh
// catalog gives it, when that page is not taken and holds rows of the table's shape.
std::vector<SchemaRow> known_stand_ins(const PageFile& file, const std::vector<SchemaRow>& found,
                                       const std::vector<KnownTable>& known) {
  std::set<std::string> named;
  std::set<std::int64_t> taken;
  std::int64_t next_rowid = 1;
  for (const SchemaRow& row : found) {
    named.insert(base::ascii_lowercase(row.name));
    if (row.root_page != 0) taken.insert(row.root_page);
    next_rowid = std::max(next_rowid, row.rowid + 1);
  }
  std::vector<SchemaRow> stand_ins;
  for (const KnownTable& table : known) {
    if (named.contains(base::ascii_lowercase(table.name))) continue;
    SchemaRow row{.rowid = 0,
                  .type = "table",
                  .name = table.name,
                  .table = table.name,
                  .root_page = table.root_page,
                  .sql = table.sql};
    if (!root_fits(file, row)) continue;
    if (row.root_page != 0) {
      const bool without_rowid =
          base::ascii_lowercase(row.sql).find("without rowid") != std::string::npos;
      if (without_rowid || taken.contains(row.root_page) || !rows_fit(file, table)) continue;
      taken.insert(row.root_page);
    }
    row.rowid = next_rowid++;
    named.insert(base::ascii_lowercase(row.name));
    stand_ins.push_back(std::move(row));
  }
  // A full-text table reads through its shadow tables: without them it would only fail.
  std::erase_if(stand_ins, [&](const SchemaRow& row) {
    const std::string name = base::ascii_lowercase(row.name);
    return row.root_page == 0 &&
           (!named.contains(name + "_data") || !named.contains(name + "_config"));
  });
  return stand_ins;
}

// The first page: the header, and a schema table with no rows (an empty table leaf).
std::string empty_first_page(std::uint32_t page_size, std::uint32_t pages) {
  std::string page(page_size, '\0');
  page.replace(0, 100, salvage_database_header(page_size, pages, /*wal=*/false));
  page[100] = static_cast<char>(catalog_pages::kTableLeaf);
  const std::uint32_t content = page_size == 65536 ? 0 : page_size;
  page[105] = static_cast<char>(content >> 8);
  page[106] = static_cast<char>(content & 0xFF);
  return page;
}

struct RawStatement {
  sqlite3_stmt* statement = nullptr;
  ~RawStatement() { sqlite3_finalize(statement); }
};

base::Error sqlite_failure(sqlite3* handle, std::string_view what) {
  return base::Error::io(std::string(what) + ": " + sqlite3_errmsg(handle));
}

// Writes `tables` into the empty schema table of `working`, with their rowids.
base::Result<void> write_schema_rows(const fs::path& working,
                                     const std::vector<SchemaRow>& tables) {
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(working.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  struct Closer {
    sqlite3* handle;
    ~Closer() { sqlite3_close_v2(handle); }
  } closer{handle};
  if (opened != SQLITE_OK) return sqlite_failure(handle, "cannot open the working copy");
  if (sqlite3_exec(handle, "PRAGMA writable_schema = ON; BEGIN", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return sqlite_failure(handle, "cannot write the schema of the working copy");
  }
  RawStatement insert;
  if (sqlite3_prepare_v2(handle,
                         "INSERT INTO sqlite_schema (rowid, type, name, tbl_name, rootpage, sql) "
                         "VALUES (?1, 'table', ?2, ?3, ?4, ?5)",
                         -1, &insert.statement, nullptr) != SQLITE_OK) {
    return sqlite_failure(handle, "cannot write the schema of the working copy");
  }
  for (const SchemaRow& row : tables) {
    sqlite3_bind_int64(insert.statement, 1, row.rowid);
    sqlite3_bind_text(insert.statement, 2, row.name.data(), static_cast<int>(row.name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.statement, 3, row.table.data(), static_cast<int>(row.table.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert.statement, 4, row.root_page);
    sqlite3_bind_text(insert.statement, 5, row.sql.data(), static_cast<int>(row.sql.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(insert.statement) != SQLITE_DONE) {
      return sqlite_failure(handle, "cannot write the schema of the working copy");
    }
    sqlite3_reset(insert.statement);
  }
  if (sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return sqlite_failure(handle, "cannot write the schema of the working copy");
  }
  return base::ok();
}

}  // namespace
}  // namespace catalog_first_page

std::string salvage_database_header(std::uint32_t page_size, std::uint32_t pages, bool wal) {
  using catalog_first_page::put_u32;
  std::string header(100, '\0');
  std::memcpy(header.data(), "SQLite format 3", 16);
  const std::uint32_t stored_size = page_size == 65536 ? 1 : page_size;
  header[16] = static_cast<char>(stored_size >> 8);
  header[17] = static_cast<char>(stored_size & 0xFF);
  header[18] = header[19] = wal ? 2 : 1;
  header[21] = 64;  // payload fractions, fixed by the format
  header[22] = 32;
  header[23] = 32;
  put_u32(header, 24, 1);      // change counter
  put_u32(header, 28, pages);  // size in pages, valid for change counter 1 (offset 92)
  put_u32(header, 40, 1);      // schema cookie
  put_u32(header, 44, 4);      // schema format
  put_u32(header, 56, 1);      // UTF-8
  put_u32(header, 92, 1);
  put_u32(header, 96, static_cast<std::uint32_t>(SQLITE_VERSION_NUMBER));
  return header;
}

base::Result<std::optional<FirstPageRebuild>> rebuild_first_page(
    const std::filesystem::path& working, std::optional<std::uint32_t> page_size,
    const std::vector<KnownTable>& known) {
  using namespace catalog_first_page;
  PageFile file = TRY(PageFile::open(working));
  if (page_size) {
    file.set_page_size(*page_size);
  } else if (!catalog_pages::guess_page_size(file)) {
    return std::optional<FirstPageRebuild>();
  }
  std::vector<SchemaRow> tables = live_tables(file, catalog_pages::find_schema_rows(file),
                                              catalog_pages::find_free_pages(file));
  std::vector<SchemaRow> stand_ins = known_stand_ins(file, tables, known);
  const std::uint64_t known_rows = stand_ins.size();
  tables.insert(tables.end(), std::make_move_iterator(stand_ins.begin()),
                std::make_move_iterator(stand_ins.end()));
  // A virtual table alone reads nothing: its rows are in its shadow tables.
  if (std::none_of(tables.begin(), tables.end(), [](const SchemaRow& t) { return t.root_page; })) {
    return std::optional<FirstPageRebuild>();
  }
  {
    auto fd = TRY(base::sys::open(working, O_RDWR | O_CLOEXEC));
    TRY(base::sys::pwrite_all(fd.get(), empty_first_page(file.page_size(), file.page_count()), 0));
  }
  TRY(write_schema_rows(working, tables));
  return std::optional<FirstPageRebuild>(FirstPageRebuild{
      .page_size = file.page_size(), .schema_rows = tables.size(), .known_rows = known_rows});
}

}  // namespace varmello::vault
