// The copy of what still reads from a set-aside catalog into the fresh one (see
// catalog_recovery.h). Debian's SQLite has no recovery extension built in, so the copy is made
// here with plain queries: the set-aside file is copied to a working file beside it (the user's
// copy stays as it was), the committed pages of its write-ahead log are written onto it
// (catalog_log_replay_internal.h: a catalog emptied by a crash may have all its rows there), a
// header that is not SQLite's is written back when a page size makes the schema read, and a
// first page that still does not read is written anew from the schema rows found on the other
// pages (catalog_first_page_internal.h). The working file is then opened on a connection of its
// own. Each table of it is read in rowid order and its rows written into the fresh table of the
// same name, the columns both have, in one transaction. A read that fails (a damaged page) is
// passed over by seeking past it in growing steps, so that the rows after a damaged page are
// kept too. The rows each table's pages hold are counted as well (catalog_pages_internal.h), so
// that the notice can say what share came back.

#include "vault/catalog_damage_internal.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_copy.h"
#include "base/log.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/catalog_first_page_internal.h"
#include "vault/catalog_log_replay_internal.h"
#include "vault/catalog_pages_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

fs::path salvage_sibling(const fs::path& file, std::string_view suffix) {
  fs::path out = file;
  out += suffix;
  return out;
}

// The mark of a salvage failure that leaves the recovery to be made again: writing the fresh
// catalog's rows, or a copy that ran out of room. Other failures (a copy that does not read)
// would fail the same way at every start; they are logged and the fresh catalog is kept.
constexpr std::string_view kNoRoomMessage = "the recovered rows could not be written";

base::Error no_room(base::Error cause) {
  return base::Error(cause.kind(), std::string(kNoRoomMessage)).with_cause(std::move(cause));
}

bool is_no_room(const base::Error& error) { return error.message() == kNoRoomMessage; }

void remove_working_copy(const fs::path& working) {
  std::error_code ignored;
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal", ".part", "-wal.part"}) {
    fs::remove(salvage_sibling(working, suffix), ignored);
  }
}

// A statement over the raw connection, finalised when it goes.
struct Query {
  sqlite3_stmt* statement = nullptr;
  Query(sqlite3* handle, const std::string& sql) {
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      statement = nullptr;
    }
  }
  ~Query() { sqlite3_finalize(statement); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  explicit operator bool() const { return statement != nullptr; }
  std::string text(int column) const {
    const auto* bytes = sqlite3_column_text(statement, column);
    return bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "";
  }
};

// --- Writing the header back ---

// Whether the schema of `file` reads and names at least one table.
bool schema_reads(const fs::path& file) {
  sqlite3* handle = nullptr;
  bool reads = false;
  if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    Query count(handle, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
    reads = count && sqlite3_step(count.statement) == SQLITE_ROW &&
            sqlite3_column_int64(count.statement, 0) > 0;
  }
  sqlite3_close_v2(handle);
  return reads;
}

// The page size the file's own header gives, when it is SQLite's.
std::optional<std::uint32_t> header_page_size(const fs::path& file) {
  auto fd = base::sys::open(file, O_RDONLY | O_CLOEXEC);
  if (!fd) return std::nullopt;
  std::array<char, 18> bytes{};
  auto read = base::sys::pread(fd->get(), bytes, 0);
  if (!read || *read < bytes.size() || std::memcmp(bytes.data(), "SQLite format 3", 16) != 0) {
    return std::nullopt;
  }
  const std::uint32_t size =
      (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[16])) << 8) |
      static_cast<unsigned char>(bytes[17]);
  if (size == 1) return 65536;
  if (size < 512 || (size & (size - 1)) != 0) return std::nullopt;
  return size;
}

// Writes a header back onto `working` with each page size that divides the file, `known` (the
// log's) first, and keeps the first with which the schema reads. False when none does.
bool mend_header(const fs::path& working, std::optional<std::uint32_t> known) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(working, error);
  if (error) return false;
  std::vector<std::uint32_t> candidates;
  if (known) candidates.push_back(*known);
  for (std::uint32_t page_size = 512; page_size <= 65536; page_size *= 2) {
    candidates.push_back(page_size);
  }
  auto fd = base::sys::open(working, O_RDWR | O_CLOEXEC);
  if (!fd) return false;
  for (std::uint32_t page_size : candidates) {
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) continue;
    if (size % page_size != 0) continue;
    const auto pages = static_cast<std::uint32_t>(size / page_size);
    if (!base::sys::pwrite_all(fd->get(), salvage_database_header(page_size, pages, false), 0)) {
      return false;
    }
    if (schema_reads(working)) return true;
  }
  return false;
}

// --- Copying the tables ---

struct Column {
  std::string name;
  std::string type;
  int primary_key_position = 0;
};

std::vector<Column> table_columns(sqlite3* handle, std::string_view schema,
                                  const std::string& table) {
  std::vector<Column> columns;
  Query info(handle,
             "PRAGMA " + std::string(schema) + ".table_info(" + db::quoted_identifier(table) + ")");
  while (info && sqlite3_step(info.statement) == SQLITE_ROW) {
    columns.push_back(
        {info.text(1), base::ascii_lowercase(info.text(2)), sqlite3_column_int(info.statement, 5)});
  }
  return columns;
}

struct SalvageTable {
  std::string name;
  std::string sql;
  bool is_virtual = false;
  // The root of the b-tree that holds the rows: the table's own, or a full-text table's content
  // table's; 0 when there is none.
  std::int64_t rows_root = 0;
};

bool is_shadow_table(const std::string& name, const std::set<std::string>& virtual_tables) {
  for (std::string_view suffix : {"_data", "_idx", "_content", "_docsize", "_config"}) {
    if (name.size() > suffix.size() && name.ends_with(suffix) &&
        virtual_tables.contains(name.substr(0, name.size() - suffix.size()))) {
      return true;
    }
  }
  return false;
}

// The tables of the set-aside catalog worth copying, in their order: ordinary tables, and the
// full-text tables that hold their own text (a contentless index or a vocabulary has nothing to
// read; the fresh catalog's triggers rebuild the index from the rows). SQLite's own tables and
// the full-text tables' shadow tables are not copied. Nothing when the schema does not read.
// Names and statements are compared in ASCII lower case: tolower follows the process locale.
std::vector<SalvageTable> salvage_tables(sqlite3* source) {
  std::vector<SalvageTable> all;
  Query listed(source,
               "SELECT name, coalesce(sql, ''), rootpage FROM sqlite_schema WHERE type = 'table' "
               "ORDER BY rowid");
  while (listed && sqlite3_step(listed.statement) == SQLITE_ROW) {
    const std::string sql = listed.text(1);
    all.push_back({listed.text(0), sql,
                   base::ascii_lowercase(sql).starts_with("create virtual table"),
                   sqlite3_column_int64(listed.statement, 2)});
  }
  std::set<std::string> virtual_tables;
  std::map<std::string, std::int64_t> roots;
  for (const SalvageTable& table : all) {
    if (table.is_virtual) virtual_tables.insert(table.name);
    roots[table.name] = table.rows_root;
  }
  std::vector<SalvageTable> wanted;
  for (SalvageTable& table : all) {
    if (base::ascii_lowercase(table.name).starts_with("sqlite_")) continue;
    if (is_shadow_table(table.name, virtual_tables)) continue;
    if (table.is_virtual) {
      const std::string sql = base::ascii_lowercase(table.sql);
      const bool own_text = sql.find("using fts5(") != std::string::npos &&
                            sql.find("content=''") == std::string::npos &&
                            sql.find("content = ''") == std::string::npos;
      if (!own_text) continue;
      const auto content = roots.find(table.name + "_content");
      table.rows_root = content != roots.end() ? content->second : 0;
    }
    wanted.push_back(std::move(table));
  }
  return wanted;
}

bool main_has_table(sqlite3* handle, const std::string& name) {
  Query found(handle, "SELECT 1 FROM main.sqlite_schema WHERE type = 'table' AND name = ?1");
  if (!found) return false;
  sqlite3_bind_text(found.statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(found.statement) == SQLITE_ROW;
}

struct TableCopy {
  std::uint64_t rows = 0;
  bool complete = true;
  std::optional<base::Error> write_failure;  // ends the whole salvage
};

// Reads `table` in rowid order (when it has rowids) and writes each row into the fresh table.
TableCopy copy_table_rows(db::Connection& fresh, sqlite3* source, const SalvageTable& table) {
  sqlite3* handle = fresh.handle();
  TableCopy copy;
  const std::vector<Column> fresh_columns = table_columns(handle, "main", table.name);
  const std::vector<Column> old_columns = table_columns(source, "main", table.name);
  std::vector<std::string> names;
  for (const Column& column : old_columns) {
    for (const Column& wanted : fresh_columns) {
      if (base::ascii_lowercase(wanted.name) == base::ascii_lowercase(column.name))
        names.push_back(column.name);
    }
  }
  if (names.empty()) {
    copy.complete = false;
    return copy;
  }
  const bool has_rowid =
      base::ascii_lowercase(table.sql).find("without rowid") == std::string::npos;
  // A lone INTEGER PRIMARY KEY is the rowid itself, already among the columns.
  int key_columns = 0;
  bool rowid_alias = false;
  for (const Column& column : fresh_columns) {
    if (column.primary_key_position > 0) {
      ++key_columns;
      rowid_alias = column.type == "integer";
    }
  }
  rowid_alias = rowid_alias && key_columns == 1 && !table.is_virtual;
  const bool write_rowid = has_rowid && !rowid_alias;

  std::string column_list;
  std::string placeholders;
  int parameter = 0;
  if (write_rowid) {
    column_list = "rowid";
    placeholders = "?" + std::to_string(++parameter);
  }
  for (const std::string& name : names) {
    if (!column_list.empty()) column_list += ", ";
    if (!placeholders.empty()) placeholders += ", ";
    column_list += db::quoted_identifier(name);
    placeholders += "?" + std::to_string(++parameter);
  }
  std::string read_sql = "SELECT ";
  std::string selected;
  for (const std::string& name : names) {
    selected += (selected.empty() ? "" : ", ") + db::quoted_identifier(name);
  }
  const std::string from = db::quoted_identifier(table.name);
  read_sql += has_rowid
                  ? "rowid, " + selected + " FROM " + from + " WHERE rowid > ?1 ORDER BY rowid"
                  : selected + " FROM " + from;
  Query read(source, read_sql);
  Query write(handle, "INSERT OR REPLACE INTO main." + db::quoted_identifier(table.name) + " (" +
                          column_list + ") VALUES (" + placeholders + ")");
  if (!read || !write) {
    copy.complete = false;
    return copy;
  }
  const int first_value = has_rowid ? 1 : 0;
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  std::uint64_t gap = 1;
  if (has_rowid) sqlite3_bind_int64(read.statement, 1, last);
  while (true) {
    const int rc = sqlite3_step(read.statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      copy.complete = false;
      // A damaged page: seek past it, one row further each time and then in doubling steps.
      if (!has_rowid || gap > (std::uint64_t{1} << 62)) break;
      const auto step = static_cast<std::int64_t>(gap);
      if (last > std::numeric_limits<std::int64_t>::max() - step) break;
      const std::int64_t from =
          last == std::numeric_limits<std::int64_t>::min() ? step : last + step;
      gap *= 2;
      sqlite3_reset(read.statement);
      sqlite3_bind_int64(read.statement, 1, from);
      last = from;
      continue;
    }
    gap = 1;
    if (has_rowid) last = sqlite3_column_int64(read.statement, 0);
    int bound = 0;
    if (write_rowid) sqlite3_bind_int64(write.statement, ++bound, last);
    for (std::size_t i = 0; i < names.size(); ++i) {
      sqlite3_bind_value(write.statement, ++bound,
                         sqlite3_column_value(read.statement, first_value + static_cast<int>(i)));
    }
    const int written = sqlite3_step(write.statement);
    sqlite3_reset(write.statement);
    sqlite3_clear_bindings(write.statement);
    if (written == SQLITE_DONE) {
      ++copy.rows;
    } else if ((written & 0xFF) == SQLITE_CONSTRAINT || (written & 0xFF) == SQLITE_MISMATCH) {
      copy.complete = false;  // a row the fresh table's rules refuse
    } else {
      copy.write_failure = base::Error::io("cannot write recovered rows of " + table.name + ": " +
                                           sqlite3_errmsg(handle));
      break;
    }
  }
  return copy;
}

// The rows the pages of `table` hold in the copy, as far as they read.
std::uint64_t rows_on_pages(const catalog_pages::PageFile* pages, const SalvageTable& table) {
  if (pages == nullptr || table.rows_root < 2 || table.rows_root > pages->page_count()) return 0;
  return catalog_pages::count_tree_rows(*pages, static_cast<std::uint32_t>(table.rows_root));
}

// Every table of the copy into the fresh catalog, in one transaction of the fresh catalog; the
// rows each holds are counted on `pages` (the copy's file read as bytes) when it opened.
base::Result<void> copy_tables(db::Connection& fresh, sqlite3* source,
                               const catalog_pages::PageFile* pages, CatalogRecovery& recovery) {
  sqlite3* handle = fresh.handle();
  const std::vector<SalvageTable> tables = salvage_tables(source);
  db::Transaction transaction = TRY(db::Transaction::begin(fresh));
  CatalogRecovery counted = recovery;
  for (const SalvageTable& table : tables) {
    const std::uint64_t found = rows_on_pages(pages, table);
    counted.rows_found += found;
    if (!main_has_table(handle, table.name)) {
      // A table this version does not make (an older module's): made as it was.
      if (table.is_virtual ||
          sqlite3_exec(handle, table.sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        ++counted.tables_unreadable;
        continue;
      }
    }
    TableCopy copy = copy_table_rows(fresh, source, table);
    if (copy.write_failure) return no_room(std::move(*copy.write_failure));
    if (copy.rows > 0) ++counted.tables_recovered;
    if (!copy.complete) ++counted.tables_unreadable;
    counted.rows_recovered += copy.rows;
    // Rows that read past a damaged interior page can outnumber those counted on its pages.
    counted.rows_found += copy.rows > found ? copy.rows - found : 0;
    if (copy.rows != found) {
      base::log_warn("rows of a damaged catalog table that did not come back",
                     {{"table", table.name},
                      {"found", std::to_string(found)},
                      {"recovered", std::to_string(copy.rows)}});
    }
  }
  if (auto committed = transaction.commit(); !committed)
    return no_room(std::move(committed).error());
  recovery = counted;
  return base::ok();
}

// What SQLite's own check finds wrong with the copy (its first few findings), for the log: the
// copy below reads around them either way.
void log_integrity(sqlite3* source, const CatalogRecovery& recovery) {
  Query check(source, "PRAGMA quick_check(5)");
  std::string findings;
  while (check && sqlite3_step(check.statement) == SQLITE_ROW) {
    findings += (findings.empty() ? "" : "; ") + check.text(0);
  }
  if (!check) findings = sqlite3_errmsg(source);
  base::log_warn("integrity of the damaged catalog",
                 {{"file", recovery.set_aside}, {"check", findings}});
}

// Whether every byte of `file` reads.
bool reads_whole(const fs::path& file) {
  auto fd = base::sys::open(file, O_RDONLY | O_CLOEXEC);
  if (!fd) return false;
  std::string buffer(1 << 20, '\0');
  for (std::uint64_t offset = 0;;) {
    auto read = base::sys::pread(fd->get(), buffer, offset);
    if (!read) return false;
    if (*read == 0) return true;
    offset += *read;
  }
}

// Copies `from` to `to` for the salvage. A copy that fails while `from` reads whole failed to
// write (a full disk, a quota, a file size limit: the system reports a copy cut short as an I/O
// error, whatever stopped it): the recovery is to be made again when there is room, not passed
// over. A copy that does not read would fail the same way at every start.
base::Result<void> copy_for_salvage(const fs::path& from, const fs::path& to) {
  auto copied = base::copy_file_atomic_via(from, to, salvage_sibling(to, ".part"),
                                           base::CopyDurability::as_written);
  if (copied) return base::ok();
  if (reads_whole(from)) return no_room(std::move(copied).error());
  return std::move(copied).error();
}

// Writes the committed pages of the set-aside log onto `working`; the page size of the log, when
// it has any.
base::Result<std::optional<std::uint32_t>> replay_log(CatalogRecovery& recovery,
                                                      const fs::path& working) {
  const fs::path log = salvage_sibling(recovery.set_aside, "-wal");
  std::error_code error;
  if (fs::file_size(log, error) == 0 || error) return std::optional<std::uint32_t>();
  auto replayed = catalog_log::replay_committed_frames(log, working);
  if (!replayed) {
    // The log read, its pages did not go onto the working copy: a want of room.
    if (reads_whole(log)) return no_room(std::move(replayed).error());
    return std::move(replayed).error();
  }
  if (!*replayed) return std::optional<std::uint32_t>();
  recovery.log_pages = (*replayed)->pages_written;
  return std::optional<std::uint32_t>((*replayed)->page_size);
}

// The tables of the fresh catalog, where it has them, for a first page written anew.
std::vector<KnownTable> fresh_tables(sqlite3* fresh) {
  std::vector<KnownTable> tables;
  Query listed(fresh,
               "SELECT name, coalesce(sql, ''), rootpage FROM main.sqlite_schema "
               "WHERE type = 'table' ORDER BY rowid");
  while (listed && sqlite3_step(listed.statement) == SQLITE_ROW) {
    tables.push_back({listed.text(0), listed.text(1), sqlite3_column_int64(listed.statement, 2)});
  }
  for (KnownTable& table : tables) {
    for (const Column& column : table_columns(fresh, "main", table.name)) {
      table.column_types.push_back(column.type);
    }
  }
  return tables;
}

// Makes the schema of `working` read: a header written back, else a first page written anew.
// False when neither does it.
base::Result<bool> make_schema_read(CatalogRecovery& recovery, const fs::path& working,
                                    std::optional<std::uint32_t> log_page_size, sqlite3* fresh) {
  if (schema_reads(working)) return true;
  const std::optional<std::uint32_t> own_page_size = header_page_size(working);
  if (!own_page_size && mend_header(working, log_page_size)) {
    recovery.header_mended = true;
    return true;
  }
  auto rebuilt = rebuild_first_page(working, own_page_size ? own_page_size : log_page_size,
                                    fresh_tables(fresh));
  if (!rebuilt) {
    if (reads_whole(working)) return no_room(std::move(rebuilt).error());
    return std::move(rebuilt).error();
  }
  if (!*rebuilt || !schema_reads(working)) return false;
  recovery.header_mended = true;
  recovery.schema_rebuilt = true;
  return true;
}

base::Result<void> salvage_into(db::Connection& fresh, CatalogRecovery& recovery,
                                const fs::path& working) {
  TRY(copy_for_salvage(recovery.set_aside, working));
  const std::optional<std::uint32_t> log_page_size = TRY(replay_log(recovery, working));
  std::error_code error;
  if (fs::file_size(working, error) == 0 || error) return base::ok();  // nothing to read
  if (!TRY(make_schema_read(recovery, working, log_page_size, fresh.handle()))) {
    return base::ok();  // nothing reads without a schema
  }
  // A connection of its own rather than an attached schema: a read that meets a damaged page
  // must not touch the fresh catalog's transaction.
  sqlite3* source = nullptr;
  const int opened = sqlite3_open_v2(working.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
  struct Closer {
    sqlite3* handle;
    ~Closer() { sqlite3_close_v2(handle); }
  } closer{source};
  if (opened != SQLITE_OK) {
    return base::Error::io("cannot open " + base::path_to_text(working) + ": " +
                           sqlite3_errmsg(source));
  }
  log_integrity(source, recovery);
  std::optional<catalog_pages::PageFile> pages;
  if (auto opened_pages = catalog_pages::PageFile::open(working)) {
    pages = std::move(*opened_pages);
    if (const std::optional<std::uint32_t> size = header_page_size(working)) {
      pages->set_page_size(*size);
    }
  }
  return copy_tables(fresh, source, pages ? &*pages : nullptr, recovery);
}

}  // namespace

base::Result<void> salvage_catalog(db::Connection& fresh, CatalogRecovery& recovery) {
  // An emptied catalog has nothing of its own, but its log may hold every page: SQLite would
  // drop the log of a file of 0 bytes, so its pages are written onto the working copy here.
  const fs::path working = salvage_sibling(recovery.set_aside, ".salvage");
  remove_working_copy(working);
  auto salvaged = salvage_into(fresh, recovery, working);
  remove_working_copy(working);
  if (!salvaged) {
    base::log_warn("rows of the damaged catalog could not be recovered",
                   {{"file", recovery.set_aside}, {"error", salvaged.error()}});
    if (is_no_room(salvaged.error())) return std::move(salvaged).error();
  }
  return base::ok();
}

}  // namespace varmello::vault
