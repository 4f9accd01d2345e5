#include "vault/catalog/catalog_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "vault/catalog/bulk_entries_insert.h"
#include "vault/catalog/file_hash.h"
#include "vault/catalog/page_cache_scope_internal.h"
#include "vault/catalog/raw_statement_internal.h"
#include "vault/catalog/search_tables_build.h"
#include "vault/catalog/stored_rows.h"
#include "vault/db/record_rows.h"

namespace varmello::vault {

using internal::RawStatement;

base::Result<CatalogChangeMark> catalog_change_mark(db::Connection& connection) {
  CatalogChangeMark mark;
  mark.total_changes = sqlite3_total_changes64(connection.handle());
  mark.data_version = TRY(connection.query_int64("PRAGMA data_version"));
  return mark;
}

namespace {

// `sql` prepared straight on SQLite with the volume bound to ?1 (the text must outlive the
// statement): for the two bulk readers, which take each text where SQLite holds it.
base::Result<RawStatement> prepare_for_volume(db::Connection& connection, std::string_view sql,
                                              std::string_view volume_id) {
  RawStatement statement = TRY(internal::prepare_raw(connection, sql));
  if (sqlite3_bind_text(statement.get(), 1, volume_id.data(), static_cast<int>(volume_id.size()),
                        SQLITE_STATIC) != SQLITE_OK) {
    return base::Error::io(sqlite3_errmsg(connection.handle()));
  }
  return statement;
}

// New entry rows and their full-text rows go in by multi-row INSERT statements of up to
// kInsertBatch rows (fewer when SQLite allows fewer parameters): every statement that fires the
// search index's trigger makes SQLite open a statement savepoint, at which each full-text table
// writes out its pending rows, so a statement per row would write the full-text indexes a few
// rows at a time, several times slower than the hashing; a statement per scan batch writes
// them once per batch. Parameters are bound by position, the volume id once as ?1.
constexpr std::size_t kInsertBatch = 256;
// A write of at least this many rows in one batch gets the larger page cache.
constexpr std::size_t kLargeWriteRows = 256;

std::string batch_insert_sql(std::string_view head, std::string_view tail, int columns,
                             std::size_t rows) {
  std::string sql(head);
  int parameter = 2;
  for (std::size_t k = 0; k < rows; ++k) {
    if (k > 0) sql += ", ";
    sql += "(?1";
    for (int c = 0; c < columns; ++c) sql += ", ?" + std::to_string(parameter++);
    sql += tail;
  }
  return sql;
}

// One multi-row INSERT of one table: the rows are held back until a batch is full or `flush`
// is called, and go in in the order they were given, so that they get the row ids one
// statement per row would have given them.
template <class BindRow>
class BatchInsert {
 public:
  BatchInsert(std::string_view head, std::string_view tail, int columns, BindRow bind_row)
      : head_(head), tail_(tail), columns_(columns), bind_row_(bind_row) {}

  base::Result<void> add(db::Connection& connection, std::string_view volume_id,
                         const ScannedRow& row) {
    if (max_rows_ == 0) {
      // The volume id and the row's columns, per row, within SQLite's parameter limit.
      const int limit = sqlite3_limit(connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
      max_rows_ = std::clamp<std::size_t>(
          static_cast<std::size_t>(std::max(limit - 1, 1)) / static_cast<std::size_t>(columns_), 1,
          kInsertBatch);
    }
    pending_.push_back(&row);
    if (pending_.size() < max_rows_) return base::ok();
    return flush(connection, volume_id);
  }

  base::Result<void> flush(db::Connection& connection, std::string_view volume_id) {
    if (pending_.empty()) return base::ok();
    std::optional<db::Statement> partial;
    db::Statement* statement = nullptr;
    if (pending_.size() == max_rows_) {
      if (!full_) {
        full_ = TRY(connection.prepare(batch_insert_sql(head_, tail_, columns_, max_rows_)));
      }
      statement = &*full_;
      TRY(statement->reset());
    } else {
      partial = TRY(connection.prepare(batch_insert_sql(head_, tail_, columns_, pending_.size())));
      statement = &*partial;
    }
    TRY(statement->bind(1, volume_id));
    int parameter = 2;
    for (const ScannedRow* row : pending_) TRY(bind_row_(*statement, parameter, *row));
    pending_.clear();
    return statement->run();
  }

 private:
  std::string_view head_;
  std::string_view tail_;
  int columns_;
  BindRow bind_row_;
  std::optional<db::Statement> full_;
  std::vector<const ScannedRow*> pending_;
  std::size_t max_rows_ = 0;  // rows per statement, once known
};

base::Result<void> bind_entry_columns(db::Statement& statement, int& parameter,
                                      const ScannedRow& row) {
  TRY(statement.bind(parameter++, row.rel_path));
  TRY(statement.bind(parameter++, row.name));
  TRY(statement.bind(parameter++, row.size));
  TRY(statement.bind(parameter++, row.modified_ms));
  TRY(row.blake3 ? statement.bind(parameter, *row.blake3) : statement.bind_null(parameter));
  ++parameter;
  TRY(statement.bind(parameter++, row.is_dir));
  return statement.bind(parameter++, row.extension);
}

base::Result<void> bind_fts_columns(db::Statement& statement, int& parameter,
                                    const ScannedRow& row) {
  TRY(statement.bind(parameter++, row.name));
  return statement.bind(parameter++, row.rel_path);
}

using BindColumns = base::Result<void> (*)(db::Statement&, int&, const ScannedRow&);

// The inserts of one write, prepared once and reused for every batch. Rows given to them must
// stay alive until `flush`. New rows go first to two staging tables of the connection's
// temporary database, which have no index or trigger, and from there into `entries` and
// `entries_fts` by one statement each when the write finishes (`move_staged`): each statement
// that writes a full-text table makes it write out its pending rows, so that one statement for
// all the new rows writes both full-text indexes once, not once per batch of rows. A write
// known to bring many new rows (a first scan) puts them straight into `entries` instead, with
// the search index's trigger set aside (`direct`): those statements write no full-text table,
// and the bulk write's end fills both full-text tables from the new rows.
struct EntryStatements {
  BatchInsert<BindColumns> direct_entries{
      "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
      "extension, has_ai_md, has_par2) VALUES ",
      ", 0, 0)", 7, &bind_entry_columns};
  // Set while new rows go straight into `entries`; their full-text rows come at its end.
  std::optional<BulkEntriesInsert> direct;
  BatchInsert<BindColumns> entries{
      "INSERT INTO temp.catalog_staged_entries (volume_id, rel_path, name, size, modified_ms, "
      "blake3, is_dir, extension) VALUES ",
      ")", 7, &bind_entry_columns};
  BatchInsert<BindColumns> fts{
      "INSERT INTO temp.catalog_staged_fts (volume_id, name, rel_path) VALUES ", ")", 2,
      &bind_fts_columns};
  bool staging = false;  // the staging tables exist and are empty
  std::int64_t staged_entries = 0;

  // Before the first row: the staging tables, empty (inside the write's transaction, so that a
  // write that fails leaves them as they were).
  base::Result<void> begin_staging(db::Connection& connection) {
    if (staging) return base::ok();
    TRY(connection.execute_batch(
        "CREATE TEMP TABLE IF NOT EXISTS catalog_staged_entries (volume_id, rel_path, name, size, "
        "modified_ms, blake3, is_dir, extension);"
        "CREATE TEMP TABLE IF NOT EXISTS catalog_staged_fts (volume_id, name, rel_path);"
        "DELETE FROM temp.catalog_staged_entries; DELETE FROM temp.catalog_staged_fts;"));
    staging = true;
    return base::ok();
  }

  base::Result<void> insert(db::Connection& connection, std::string_view volume_id,
                            const ScannedRow& row) {
    TRY(insert_entry_row(connection, volume_id, row));
    return insert_fts_row(connection, volume_id, row);
  }
  base::Result<void> insert_entry_row(db::Connection& connection, std::string_view volume_id,
                                      const ScannedRow& row) {
    if (direct) return direct_entries.add(connection, volume_id, row);
    TRY(begin_staging(connection));
    ++staged_entries;
    return entries.add(connection, volume_id, row);
  }
  base::Result<void> insert_fts_row(db::Connection& connection, std::string_view volume_id,
                                    const ScannedRow& row) {
    TRY(begin_staging(connection));
    return fts.add(connection, volume_id, row);
  }
  base::Result<void> flush(db::Connection& connection, std::string_view volume_id) {
    TRY(direct_entries.flush(connection, volume_id));
    TRY(entries.flush(connection, volume_id));
    return fts.flush(connection, volume_id);
  }

  // The staged rows into `entries` and `entries_fts`, in the order they were given (the row ids
  // of `entries` follow it), and the staging tables emptied.
  base::Result<void> move_staged(db::Connection& connection, std::string_view volume_id) {
    TRY(flush(connection, volume_id));
    if (direct) {
      TRY(direct->finish(/*with_fts=*/true));
      direct.reset();
    }
    if (!staging) return base::ok();
    // Many new rows (a first scan) go in with the search index filled in bulk.
    TRY(insert_entries_in_bulk(
        connection,
        "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
        "extension, has_ai_md, has_par2) SELECT volume_id, rel_path, name, size, modified_ms, "
        "blake3, is_dir, extension, 0, 0 FROM temp.catalog_staged_entries ORDER BY rowid",
        staged_entries));
    TRY(connection.execute_batch(
        "INSERT INTO entries_fts (volume_id, name, rel_path) SELECT volume_id, name, rel_path "
        "FROM temp.catalog_staged_fts ORDER BY rowid;"
        "DELETE FROM temp.catalog_staged_entries; DELETE FROM temp.catalog_staged_fts;"));
    staging = false;
    staged_entries = 0;
    return base::ok();
  }
};

// Calls on_row(row id, path) for each full-text row of the volume, the path empty when it is
// not text. The full-text table keeps its rows in its content table (columns c0 name, c1
// rel_path, c2 volume_id, by the table's declaration): read there, the pass is four times as
// fast as through the full-text module. Changes still go through the full-text table.
template <class OnRow>
base::Result<void> for_each_fts_row(db::Connection& connection, std::string_view volume_id,
                                    const OnRow& on_row) {
  constexpr std::string_view kContentSql = "SELECT id, c1 FROM entries_fts_content WHERE c2 = ?1";
  constexpr std::string_view kSql = "SELECT rowid, rel_path FROM entries_fts WHERE volume_id = ?1";
  auto prepared = prepare_for_volume(connection, kContentSql, volume_id);
  if (!prepared) prepared = prepare_for_volume(connection, kSql, volume_id);
  const RawStatement rows = TRY(std::move(prepared));
  sqlite3_stmt* raw = rows.get();
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    const std::int64_t row_id = sqlite3_column_int64(raw, 0);
    if (sqlite3_column_type(raw, 1) != SQLITE_TEXT) {
      on_row(row_id, std::optional<std::string_view>());
      continue;
    }
    on_row(row_id, std::optional<std::string_view>(
                       std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(raw, 1)))));
  }
  if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
  return base::ok();
}

base::Result<void> delete_fts_rows(db::Connection& connection,
                                   const std::vector<std::int64_t>& row_ids) {
  if (row_ids.empty()) return base::ok();
  db::Statement remove = TRY(connection.prepare("DELETE FROM entries_fts WHERE rowid = ?1"));
  for (std::int64_t row_id : row_ids) {
    TRY(remove.reset());
    TRY(remove.bind(1, row_id));
    TRY(remove.run());
  }
  return base::ok();
}

// The full-text rows of a volume whose mirror is not one row per stored path (a row missing,
// repeated, or of a path the catalog does not hold): every row's path in a map, so that each
// scanned path keeps exactly one row. Only a damaged catalog pays for this map.
class FtsRepair {
 public:
  static base::Result<FtsRepair> read(db::Connection& connection, std::string_view volume_id) {
    FtsRepair repair;
    TRY(for_each_fts_row(connection, volume_id,
                         [&](std::int64_t row_id, std::optional<std::string_view> path) {
                           if (!path || !repair.rows_.emplace(std::string(*path), row_id).second) {
                             repair.surplus_.push_back(row_id);  // unreadable, or a second row
                           }
                         }));
    return repair;
  }

  // Whether the path has its row (which then stays).
  bool take(const std::string& rel_path) {
    auto found = rows_.find(rel_path);
    if (found == rows_.end()) return false;
    rows_.erase(found);
    return true;
  }

  // Deletes the surplus rows and the rows no scanned path took, except, with UnlistedRows::keep,
  // those of paths the catalog still holds.
  base::Result<void> finish(db::Connection& connection, std::string_view volume_id,
                            UnlistedRows unlisted) {
    std::vector<std::int64_t> row_ids = std::move(surplus_);
    std::optional<db::Statement> held;
    for (const auto& [rel_path, row_id] : rows_) {
      if (unlisted == UnlistedRows::keep) {
        if (!held) {
          held = TRY(connection.prepare(
              "SELECT 1 FROM entries WHERE volume_id = ?1 AND rel_path = ?2 LIMIT 1"));
        }
        TRY(held->reset());
        TRY(held->bind_all(volume_id, rel_path));
        if (TRY(held->step())) continue;
      }
      row_ids.push_back(row_id);
    }
    return delete_fts_rows(connection, row_ids);
  }

 private:
  std::unordered_map<std::string, std::int64_t> rows_;
  std::vector<std::int64_t> surplus_;
};

// The volume a write is for, bound beside each row's own fields.
struct EntryVolume {
  std::string volume_id;
};
VARMELLO_RECORD(EntryVolume, JREQ(volume_id));

base::Result<void> update_row(std::optional<db::Statement>& update, db::Connection& connection,
                              const EntryVolume& volume, const ScannedRow& row) {
  // The path stays, so its name and its full-text row stay as well.
  if (!update) {
    update = TRY(connection.prepare(
        "UPDATE entries SET name = :name, size = :size, modified_ms = :modified_ms, blake3 = "
        ":blake3, is_dir = :is_dir, extension = :extension, has_ai_md = 0, has_par2 = 0 WHERE "
        "volume_id = :volume_id AND rel_path = :rel_path"));
  }
  TRY(update->reset());
  TRY(db::bind_record(*update, row, volume));
  return update->run();
}

}  // namespace

base::Result<VolumeEntriesSnapshot> read_volume_entries(db::Connection& connection,
                                                        std::string_view volume_id) {
  VolumeEntriesSnapshot snapshot;
  // A rescan reads every row of the volume before anything else can start, so this one read
  // goes to SQLite directly: the texts are taken where SQLite holds them, without a copy per
  // column.
  constexpr std::string_view kSql =
      "SELECT rel_path, name, size, modified_ms, blake3, is_dir, extension, has_ai_md, has_par2 "
      "FROM entries WHERE volume_id = ?1";
  // When the volume holds most of the catalog, one pass over the table beats a lookup per row
  // through the key index.
  constexpr std::string_view kScanSql =
      "SELECT rel_path, name, size, modified_ms, blake3, is_dir, extension, has_ai_md, has_par2 "
      "FROM entries NOT INDEXED WHERE volume_id = ?1";
  // Below this many rows the whole table is read in about the time the volume's rows would be.
  constexpr std::int64_t kSmallTable = 262'144;
  // A failed count is the read's error too: the plan chosen on a wrong count would only be
  // slower, but the failure says the table does not read.
  const std::int64_t table_rows = std::max<std::int64_t>(
      TRY(connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries")), 0);
  std::int64_t count = table_rows;
  if (table_rows > kSmallTable) {
    count = std::max<std::int64_t>(
        TRY(connection.query_int64("SELECT COUNT(*) FROM entries WHERE volume_id = ?1", volume_id)),
        0);
  }
  const std::string_view sql = count * 2 >= table_rows ? kScanSql : kSql;
  const RawStatement rows = TRY(prepare_for_volume(connection, sql, volume_id));
  sqlite3* db = connection.handle();
  sqlite3_stmt* raw = rows.get();
  const auto text = [raw](int column) {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(raw, column)),
                            static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
  };
  const auto is = [raw](int column, int type) { return sqlite3_column_type(raw, column) == type; };
  snapshot.rows.reserve(static_cast<std::size_t>(count));
  snapshot.reserve_texts(static_cast<std::size_t>(count) * 128);
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    if (!is(0, SQLITE_TEXT)) {
      snapshot.complete = false;
      continue;
    }
    StoredEntry entry;
    entry.rel_path = snapshot.add_text(text(0));
    entry.readable = is(1, SQLITE_TEXT) && is(2, SQLITE_INTEGER) && is(3, SQLITE_INTEGER) &&
                     (is(4, SQLITE_TEXT) || is(4, SQLITE_NULL)) && is(5, SQLITE_INTEGER) &&
                     is(6, SQLITE_TEXT) && is(7, SQLITE_INTEGER) && is(8, SQLITE_INTEGER);
    if (entry.readable) {
      entry.name = snapshot.add_text(text(1));
      entry.size = static_cast<std::uint64_t>(sqlite3_column_int64(raw, 2));
      entry.modified_ms = static_cast<std::uint64_t>(sqlite3_column_int64(raw, 3));
      if (is(4, SQLITE_TEXT)) {
        entry.blake3 = snapshot.add_text(text(4));
        entry.has_blake3 = true;
      }
      entry.is_dir = sqlite3_column_int64(raw, 5) != 0;
      entry.extension = snapshot.add_text(text(6));
      entry.has_badges = sqlite3_column_int64(raw, 7) != 0 || sqlite3_column_int64(raw, 8) != 0;
    }
    snapshot.rows.push_back(std::move(entry));
  }
  if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(db));
  return snapshot;
}

TextRef VolumeEntriesSnapshot::add_text(std::string_view text) {
  TextRef ref{texts_.size(), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return ref;
}

// A larger page cache for the length of one write: with SQLite's default of 2 MB, a large
// write keeps spilling the pages of the five indexes to the log and reading them back, which
// made the write of a first scan slower than hashing its files. The size the connection had
// comes back afterwards, so the service does not keep the larger cache.
constexpr std::int64_t kWriteCacheKib = 64 * 1024;

// What one write holds between its batches.
struct VolumeEntriesWriter::State {
  db::Connection* connection = nullptr;
  std::string volume_id;
  UnlistedRows unlisted = UnlistedRows::remove;
  // The stored rows could not all be read (a path that is not text): every row is written anew.
  bool rewrite = false;
  // The stored rows as of the transaction's start, matched by the writer itself unless the
  // walk's verdicts still hold.
  std::optional<StoredRowMatcher> matcher;
  bool trust_verdicts = false;
  std::int64_t last_row_id = 0;
  std::int64_t stored_count = 0;
  std::optional<RowIdSet> matched;
  std::int64_t matched_count = 0;
  // The walk's matcher, while its verdicts hold: the stored rows it matched count as matched
  // here too, whether their rows are given to add or not.
  const StoredRowMatcher* walk_matcher = nullptr;
  // Some batch came without verdicts after the walk's: the counts may overlap.
  bool counts_overlap = false;
  // Set when the full-text rows are not exactly one per stored path; otherwise they are kept in
  // step row by row.
  std::optional<FtsRepair> repair;
  std::optional<internal::PageCacheScope> cache;
  EntryStatements statements;
  std::optional<db::Statement> update;
  EntryVolume volume;
  // The walk's build of the search tables, while the new rows may be exactly its rows, and the
  // digest of the rows put straight into `entries`.
  SearchTablesBuild* search_tables = nullptr;
  SearchRowsDigest direct_rows;
};

VolumeEntriesWriter::VolumeEntriesWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VolumeEntriesWriter::VolumeEntriesWriter(VolumeEntriesWriter&&) noexcept = default;
VolumeEntriesWriter& VolumeEntriesWriter::operator=(VolumeEntriesWriter&&) noexcept = default;
VolumeEntriesWriter::~VolumeEntriesWriter() = default;

base::Result<VolumePaths> check_volume_paths(db::Connection& connection, std::string_view volume_id,
                                             const PathSummary* stored_paths) {
  // The stored paths and the full-text paths of the volume, each summed in one pass: equal sums
  // mean one full-text row per stored path, and the write keeps it so without holding either.
  PathSummary stored;
  if (stored_paths != nullptr) {
    stored = *stored_paths;
  } else {
    const RawStatement paths = TRY(prepare_for_volume(
        connection, "SELECT rel_path FROM entries WHERE volume_id = ?1", volume_id));
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(paths.get())) == SQLITE_ROW) {
      if (sqlite3_column_type(paths.get(), 0) != SQLITE_TEXT) {
        stored.damaged = true;
        continue;
      }
      stored.add(
          std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(paths.get(), 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(paths.get(), 0))));
    }
    if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
  }
  VolumePaths result;
  result.damaged = stored.damaged;
  result.stored_count = static_cast<std::int64_t>(stored.count);
  if (stored.damaged) return result;
  PathSummary fts;
  TRY(for_each_fts_row(connection, volume_id,
                       [&](std::int64_t, std::optional<std::string_view> path) {
                         if (path) {
                           fts.add(*path);
                         } else {
                           fts.damaged = true;
                         }
                       }));
  result.fts_in_step = stored.same_paths(fts);
  return result;
}

base::Result<VolumeEntriesWriter> VolumeEntriesWriter::begin(
    db::Connection& connection, std::string_view volume_id, UnlistedRows unlisted,
    const std::optional<CatalogChangeMark>& walked) {
  return begin_after(connection, volume_id, unlisted, walked, nullptr);
}

base::Result<VolumeEntriesWriter> VolumeEntriesWriter::begin(db::Connection& connection,
                                                             std::string_view volume_id,
                                                             UnlistedRows unlisted,
                                                             const WalkedMatch& walked) {
  std::optional<CatalogChangeMark> mark;
  if (walked.matcher != nullptr)
    mark = walked.moved_mark ? *walked.moved_mark : walked.matcher->mark();
  return begin_after(connection, volume_id, unlisted, mark, &walked);
}

base::Result<VolumeEntriesWriter> VolumeEntriesWriter::begin_after(
    db::Connection& connection, std::string_view volume_id, UnlistedRows unlisted,
    const std::optional<CatalogChangeMark>& mark, const WalkedMatch* walked) {
  auto state = std::make_unique<State>();
  state->connection = &connection;
  state->volume_id = std::string(volume_id);
  state->unlisted = unlisted;
  state->volume = EntryVolume{std::string(volume_id)};
  state->trust_verdicts = mark && *mark == TRY(catalog_change_mark(connection));
  // Nothing written since the walk checked the paths: its check holds.
  const VolumePaths paths = state->trust_verdicts && walked != nullptr && walked->paths
                                ? *walked->paths
                                : TRY(check_volume_paths(connection, volume_id));
  if (paths.damaged && unlisted == UnlistedRows::remove) {
    state->rewrite = true;
    TRY(connection.execute("DELETE FROM entries WHERE volume_id = ?1", volume_id));
    TRY(connection.execute("DELETE FROM entries_fts WHERE volume_id = ?1", volume_id));
    return VolumeEntriesWriter(std::move(state));
  }
  if (!paths.fts_in_step) state->repair = TRY(FtsRepair::read(connection, volume_id));
  if (state->trust_verdicts) {
    if (walked != nullptr && walked->matcher != nullptr) {
      // The walk's matcher knows which stored rows its verdicts took.
      state->walk_matcher = walked->matcher;
      state->last_row_id = walked->matcher->last_row_id();
    } else {
      state->last_row_id = std::max<std::int64_t>(
          TRY(connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries")), 0);
    }
    state->stored_count = paths.stored_count;
  } else {
    state->matcher = TRY(StoredRowMatcher::begin(connection, volume_id));
    state->last_row_id = state->matcher->last_row_id();
    state->stored_count = state->matcher->stored_count();
  }
  state->matched.emplace(state->last_row_id);
  // Many new rows expected, each with its one full-text row still to write: they go straight
  // into `entries`, the search index and the full-text rows filled in bulk at the end.
  if (!state->repair && walked != nullptr) {
    state->statements.direct = TRY(BulkEntriesInsert::begin(connection, walked->new_rows));
    // Into an empty catalog, with the walk's verdicts: the new rows are every row, from row 1.
    if (state->statements.direct && state->trust_verdicts &&
        state->statements.direct->last_row_id() == 0) {
      state->search_tables = walked->search_tables;
    }
  }
  return VolumeEntriesWriter(std::move(state));
}

bool VolumeEntriesWriter::needs_unchanged_rows() const {
  const State& state = *state_;
  return state.rewrite || state.repair || !state.trust_verdicts || state.walk_matcher == nullptr;
}

base::Result<void> VolumeEntriesWriter::add(std::span<const ScannedRow> rows,
                                            std::span<const StoredVerdict> verdicts) {
  State& state = *state_;
  db::Connection& connection = *state.connection;
  EntryStatements& statements = state.statements;
  // A large write gets the larger page cache from its first batch that writes much, unless a
  // bulk write that set the indexes aside keeps its own small cache.
  const bool bulk_cache = statements.direct && statements.direct->rebuilds_indexes();
  if (!state.cache && !bulk_cache && rows.size() >= kLargeWriteRows)
    state.cache.emplace(connection, kWriteCacheKib, internal::PageCacheScope::Change::grow_only);
  // The held-back rows point into `rows`: they go out before this returns.
  if (state.rewrite) {
    for (const ScannedRow& row : rows) TRY(statements.insert(connection, state.volume_id, row));
    return statements.flush(connection, state.volume_id);
  }
  std::vector<StoredVerdict> computed;
  if (!state.trust_verdicts || verdicts.size() != rows.size()) {
    if (!state.matcher) {
      // Verdicts missing for this batch: the rows are matched here after all.
      state.trust_verdicts = false;
      state.counts_overlap = state.walk_matcher != nullptr;
      state.matcher = TRY(StoredRowMatcher::begin(connection, state.volume_id));
    }
    const std::vector<std::optional<StoredRow>> matches =
        TRY(state.matcher->match(connection, rows));
    computed.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!matches[i]) continue;
      computed[i] = {matches[i]->row_id, same_stored_row(*matches[i], rows[i])};
    }
    verdicts = computed;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScannedRow& row = rows[i];
    const StoredVerdict& stored = verdicts[i];
    const bool is_stored = stored.row_id != 0;
    // A stored path has its one full-text row unless the mirror is being repaired; a new path
    // has none.
    bool has_fts_row = is_stored;
    if (!is_stored) {
      TRY(statements.insert_entry_row(connection, state.volume_id, row));
      // Its full-text row comes with the bulk write's end.
      if (statements.direct) {
        if (state.search_tables != nullptr) state.direct_rows.add(row);
        continue;
      }
    } else {
      state.matched->insert(stored.row_id);
      ++state.matched_count;
      if (!stored.same) TRY(update_row(state.update, connection, state.volume, row));
    }
    if (state.repair) has_fts_row = state.repair->take(row.rel_path);
    if (!has_fts_row) TRY(statements.insert_fts_row(connection, state.volume_id, row));
  }
  return statements.flush(connection, state.volume_id);
}

base::Result<void> VolumeEntriesWriter::finish() {
  State& state = *state_;
  db::Connection& connection = *state.connection;
  // The new rows first: they were never stored, so the removals below pass them over.
  if (state.search_tables != nullptr && state.statements.direct) {
    TRY(state.statements.flush(connection, state.volume_id));
    TRY(finish_with_search_tables(connection, *state.statements.direct, *state.search_tables,
                                  state.volume_id, state.direct_rows));
    state.statements.direct.reset();
  }
  TRY(state.statements.move_staged(connection, state.volume_id));
  if (state.rewrite) return base::ok();
  std::unordered_set<std::string> removed_paths;
  const auto matched = [&state](std::int64_t row_id) {
    return state.matched->contains(row_id) ||
           (state.walk_matcher != nullptr && state.walk_matcher->matched(row_id));
  };
  // Rows matched here and by the walk are the same rows unless a batch lost the walk's verdicts.
  const bool all_matched =
      !state.counts_overlap &&
      (state.walk_matcher != nullptr ? state.walk_matcher->matched_count() : state.matched_count) >=
          state.stored_count;
  if (state.unlisted == UnlistedRows::remove && !all_matched) {
    // What is left was stored but not found by this scan.
    std::vector<std::int64_t> removed;
    {
      const RawStatement rows = TRY(prepare_for_volume(
          connection, "SELECT rowid, rel_path FROM entries WHERE volume_id = ?1", state.volume_id));
      sqlite3_stmt* raw = rows.get();
      int code = SQLITE_ROW;
      while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        const std::int64_t row_id = sqlite3_column_int64(raw, 0);
        if (row_id > state.last_row_id || matched(row_id)) continue;
        removed.push_back(row_id);
        if (!state.repair && sqlite3_column_type(raw, 1) == SQLITE_TEXT) {
          removed_paths.emplace(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)),
                                static_cast<std::size_t>(sqlite3_column_bytes(raw, 1)));
        }
      }
      if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
    }
    db::Statement remove = TRY(connection.prepare("DELETE FROM entries WHERE rowid = ?1"));
    for (std::int64_t row_id : removed) {
      TRY(remove.reset());
      TRY(remove.bind(1, row_id));
      TRY(remove.run());
    }
  }
  if (state.repair) return state.repair->finish(connection, state.volume_id, state.unlisted);
  if (removed_paths.empty()) return base::ok();
  // The removed paths' full-text rows, found in one pass.
  std::vector<std::int64_t> row_ids;
  TRY(for_each_fts_row(connection, state.volume_id,
                       [&](std::int64_t row_id, std::optional<std::string_view> path) {
                         if (path && removed_paths.contains(std::string(*path))) {
                           row_ids.push_back(row_id);
                         }
                       }));
  return delete_fts_rows(connection, row_ids);
}

base::Result<void> replace_volume_entries(db::Connection& connection, std::string_view volume_id,
                                          std::span<const ScannedRow> rows, UnlistedRows unlisted) {
  VolumeEntriesWriter writer = TRY(VolumeEntriesWriter::begin(connection, volume_id, unlisted));
  TRY(writer.add(rows));
  return writer.finish();
}

HashPool::HashPool(std::vector<std::string> paths)
    : paths_(std::move(paths)), results_(paths_.size()), done_(paths_.size(), 0) {
  if (paths_.empty()) return;
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  const std::size_t count = std::min(threads, paths_.size());
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

HashPool::~HashPool() {
  stopping_.store(true);
  workers_.clear();  // joins
}

void HashPool::work() {
  while (!stopping_.load(std::memory_order_relaxed)) {
    const std::size_t k = next_.fetch_add(1);
    if (k >= paths_.size()) return;
    if (auto hash = hash_file_blake3(paths_[k])) results_[k] = std::move(*hash);
    {
      std::lock_guard lock(done_mutex_);
      done_[k] = 1;
    }
    done_changed_.notify_all();
  }
}

std::optional<std::string> HashPool::result(std::size_t k) {
  std::unique_lock lock(done_mutex_);
  done_changed_.wait(lock, [&] { return done_[k] != 0; });
  return std::move(results_[k]);
}

}  // namespace varmello::vault
