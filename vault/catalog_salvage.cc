// The copy of what still reads from a set-aside catalog into the fresh one (see
// catalog_recovery.h). Debian's SQLite has no recovery extension built in, so the copy is made
// here with plain queries: the set-aside file is copied to a working file beside it (the user's
// copy stays as it was), a header that is not SQLite's is written back when a page size makes
// the schema read, and the working file is opened on a connection of its own. Each table of it
// is then read in rowid order and its rows written into the fresh table of the same name, the
// columns both have, in one transaction. A read that fails (a damaged page) is passed over by
// seeking past it in growing steps, so that the rows after a damaged page are kept too.

#include "vault/catalog_damage_internal.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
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

void put_u32(std::string& header, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    header[offset + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

// A valid 100-byte database header for a file of `pages` pages of `page_size` bytes: UTF-8, no
// free-list (its pages are then unused, never read), WAL when the file has a log to replay.
std::string database_header(std::uint32_t page_size, std::uint32_t pages, bool wal) {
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

// The page size the log of a WAL database was written with (its header, bytes 8 to 11).
std::optional<std::uint32_t> log_page_size(const fs::path& log) {
  auto fd = base::sys::open(log, O_RDONLY | O_CLOEXEC);
  if (!fd) return std::nullopt;
  std::array<char, 12> bytes{};
  auto read = base::sys::pread(fd->get(), bytes, 0);
  if (!read || *read < bytes.size()) return std::nullopt;
  std::uint32_t size = 0;
  for (int i = 8; i < 12; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  return size;
}

// Writes a header back onto `working` with each page size that divides the file, the log's
// first, and keeps the first with which the schema reads. False when none does.
bool mend_header(const fs::path& working, bool has_log) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(working, error);
  if (error) return false;
  std::vector<std::uint32_t> candidates;
  if (has_log) {
    if (auto from_log = log_page_size(salvage_sibling(working, "-wal")))
      candidates.push_back(*from_log);
  }
  for (std::uint32_t page_size = 512; page_size <= 65536; page_size *= 2) {
    candidates.push_back(page_size);
  }
  auto fd = base::sys::open(working, O_RDWR | O_CLOEXEC);
  if (!fd) return false;
  for (std::uint32_t page_size : candidates) {
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) continue;
    if (size % page_size != 0) continue;
    const auto pages = static_cast<std::uint32_t>(size / page_size);
    if (!base::sys::pwrite_all(fd->get(), database_header(page_size, pages, has_log), 0)) {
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
               "SELECT name, coalesce(sql, '') FROM sqlite_schema WHERE type = 'table' "
               "ORDER BY rowid");
  while (listed && sqlite3_step(listed.statement) == SQLITE_ROW) {
    const std::string sql = listed.text(1);
    all.push_back(
        {listed.text(0), sql, base::ascii_lowercase(sql).starts_with("create virtual table")});
  }
  std::set<std::string> virtual_tables;
  for (const SalvageTable& table : all) {
    if (table.is_virtual) virtual_tables.insert(table.name);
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

// Every table of the copy into the fresh catalog, in one transaction of the fresh catalog.
base::Result<void> copy_tables(db::Connection& fresh, sqlite3* source, CatalogRecovery& recovery) {
  sqlite3* handle = fresh.handle();
  const std::vector<SalvageTable> tables = salvage_tables(source);
  db::Transaction transaction = TRY(db::Transaction::begin(fresh));
  CatalogRecovery counted = recovery;
  for (const SalvageTable& table : tables) {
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

base::Result<void> salvage_into(db::Connection& fresh, CatalogRecovery& recovery,
                                const fs::path& working) {
  TRY(copy_for_salvage(recovery.set_aside, working));
  std::error_code error;
  const fs::path log = salvage_sibling(recovery.set_aside, "-wal");
  const bool has_log = fs::file_size(log, error) > 0 && !error;
  if (has_log) TRY(copy_for_salvage(log, salvage_sibling(working, "-wal")));
  const std::string header = [&] {
    std::string bytes(16, '\0');
    auto fd = base::sys::open(working, O_RDONLY | O_CLOEXEC);
    if (fd) (void)base::sys::pread(fd->get(), bytes, 0);
    return bytes;
  }();
  if (std::memcmp(header.data(), "SQLite format 3", 16) != 0) {
    recovery.header_mended = mend_header(working, has_log);
    if (!recovery.header_mended) return base::ok();  // nothing reads without a header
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
  return copy_tables(fresh, source, recovery);
}

}  // namespace

base::Result<void> salvage_catalog(db::Connection& fresh, CatalogRecovery& recovery) {
  // SQLite drops the log of a file of 0 bytes when it opens it: an emptied catalog has nothing
  // that reads, and its set-aside log is left as it is.
  if (recovery.damage == CatalogDamage::emptied) return base::ok();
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
