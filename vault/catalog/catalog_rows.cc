#include "vault/catalog/catalog_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "vault/catalog/file_hash.h"
#include "vault/db/record_rows.h"

namespace varmello::vault {
namespace {

base::Result<CatalogChangeMark> change_mark(db::Connection& connection) {
  CatalogChangeMark mark;
  mark.total_changes = sqlite3_total_changes64(connection.handle());
  mark.data_version = TRY(connection.query_int64("PRAGMA data_version"));
  return mark;
}

using RawStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// `sql` prepared straight on SQLite with the volume bound to ?1 (the text must outlive the
// statement): for the two bulk readers, which take each text where SQLite holds it.
base::Result<RawStatement> prepare_for_volume(db::Connection& connection, std::string_view sql,
                                              std::string_view volume_id) {
  sqlite3* db = connection.handle();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return base::Error::io(sqlite3_errmsg(db));
  }
  RawStatement statement(raw, sqlite3_finalize);
  if (sqlite3_bind_text(raw, 1, volume_id.data(), static_cast<int>(volume_id.size()),
                        SQLITE_STATIC) != SQLITE_OK) {
    return base::Error::io(sqlite3_errmsg(db));
  }
  return statement;
}

// New entry rows and their full-text rows go in by multi-row INSERT statements of up to
// kInsertBatch rows: every statement that fires the search index's trigger makes SQLite open a
// statement savepoint, at which each full-text table writes out its pending rows, so a
// statement per row would write the full-text indexes a few rows at a time, several times
// slower than the hashing. Parameters are bound by position, the volume id once as ?1.
constexpr std::size_t kInsertBatch = 256;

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
    pending_.push_back(&row);
    if (pending_.size() < kInsertBatch) return base::ok();
    return flush(connection, volume_id);
  }

  base::Result<void> flush(db::Connection& connection, std::string_view volume_id) {
    if (pending_.empty()) return base::ok();
    std::optional<db::Statement> partial;
    db::Statement* statement = nullptr;
    if (pending_.size() == kInsertBatch) {
      if (!full_) {
        full_ = TRY(connection.prepare(batch_insert_sql(head_, tail_, columns_, kInsertBatch)));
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
// stay alive until `flush`.
struct EntryStatements {
  BatchInsert<BindColumns> entries{
      "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
      "extension, has_ai_md, has_par2) VALUES ",
      ", 0, 0)", 7, &bind_entry_columns};
  BatchInsert<BindColumns> fts{"INSERT INTO entries_fts (volume_id, name, rel_path) VALUES ", ")",
                               2, &bind_fts_columns};

  base::Result<void> insert(db::Connection& connection, std::string_view volume_id,
                            const ScannedRow& row) {
    TRY(insert_entry_row(connection, volume_id, row));
    return insert_fts_row(connection, volume_id, row);
  }
  base::Result<void> insert_entry_row(db::Connection& connection, std::string_view volume_id,
                                      const ScannedRow& row) {
    return entries.add(connection, volume_id, row);
  }
  base::Result<void> insert_fts_row(db::Connection& connection, std::string_view volume_id,
                                    const ScannedRow& row) {
    return fts.add(connection, volume_id, row);
  }
  base::Result<void> flush(db::Connection& connection, std::string_view volume_id) {
    TRY(entries.flush(connection, volume_id));
    return fts.flush(connection, volume_id);
  }
};

bool same_row(const VolumeEntriesSnapshot& snapshot, const StoredEntry& stored,
              const ScannedRow& row) {
  return stored.readable && !stored.has_badges && stored.size == row.size &&
         stored.modified_ms == row.modified_ms && stored.is_dir == row.is_dir &&
         stored.has_blake3 == row.blake3.has_value() &&
         (!row.blake3 || snapshot.text(stored.blake3) == *row.blake3) &&
         snapshot.text(stored.name) == row.name && snapshot.text(stored.extension) == row.extension;
}

// The full-text rows of one volume, read in one pass before a write: the table has no index on
// the volume or the path, so the rows are found by scanning it once and changed by row id. Each
// row is matched to the stored entry of its path through the snapshot's index, so a rescan of
// an unchanged tree pays one lookup per row; rows of paths the catalog does not hold (few: the
// scan's new files, or damage) keep their paths in a small map.
class VolumeFtsRows {
 public:
  static base::Result<VolumeFtsRows> read(db::Connection& connection, std::string_view volume_id,
                                          const VolumeEntriesSnapshot& snapshot) {
    VolumeFtsRows fts;
    fts.row_of_entry_.assign(snapshot.rows.size(), kNoRow);
    // The full-text table keeps its rows in its content table (columns c0 name, c1 rel_path, c2
    // volume_id, by the table's declaration): read there, the pass is four times as fast as
    // through the full-text module. Changes still go through the full-text table.
    constexpr std::string_view kContentSql = "SELECT id, c1 FROM entries_fts_content WHERE c2 = ?1";
    constexpr std::string_view kSql =
        "SELECT rowid, rel_path FROM entries_fts WHERE volume_id = ?1";
    auto prepared = prepare_for_volume(connection, kContentSql, volume_id);
    if (!prepared) prepared = prepare_for_volume(connection, kSql, volume_id);
    const RawStatement rows = TRY(std::move(prepared));
    sqlite3* db = connection.handle();
    sqlite3_stmt* raw = rows.get();
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
      const std::int64_t row_id = sqlite3_column_int64(raw, 0);
      if (sqlite3_column_type(raw, 1) != SQLITE_TEXT) {
        fts.surplus_.push_back(row_id);  // a row no path can be matched with
        continue;
      }
      const std::string_view path(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(raw, 1)));
      if (const StoredEntry* stored = snapshot.find(path)) {
        std::int64_t& slot =
            fts.row_of_entry_[static_cast<std::size_t>(stored - snapshot.rows.data())];
        if (slot == kNoRow) {
          slot = row_id;
        } else {
          fts.surplus_.push_back(row_id);  // a second row of one path
        }
      } else if (!fts.other_paths_.emplace(std::string(path), row_id).second) {
        fts.surplus_.push_back(row_id);
      }
    }
    if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(db));
    return fts;
  }

  // Whether the stored entry `index` of the snapshot has its full-text row.
  bool entry_has_row(std::size_t index) const { return row_of_entry_[index] != kNoRow; }
  // Whether a path the catalog does not hold has one; the row is then kept.
  bool other_has_row(const std::string& rel_path) {
    auto found = other_paths_.find(rel_path);
    if (found == other_paths_.end()) return false;
    other_paths_.erase(found);
    return true;
  }

  // Deletes the second and later rows of each path, the rows of stored entries that `keep_entry`
  // refuses, and the rows of other paths that no scanned row claimed.
  template <class KeepEntry>
  base::Result<void> delete_unwanted(db::Connection& connection,
                                     const KeepEntry& keep_entry) const {
    std::vector<std::int64_t> row_ids = surplus_;
    for (std::size_t k = 0; k < row_of_entry_.size(); ++k) {
      if (row_of_entry_[k] != kNoRow && !keep_entry(k)) row_ids.push_back(row_of_entry_[k]);
    }
    for (const auto& [rel_path, row_id] : other_paths_) row_ids.push_back(row_id);
    if (row_ids.empty()) return base::ok();
    db::Statement remove = TRY(connection.prepare("DELETE FROM entries_fts WHERE rowid = ?1"));
    for (std::int64_t row_id : row_ids) {
      TRY(remove.reset());
      TRY(remove.bind(1, row_id));
      TRY(remove.run());
    }
    return base::ok();
  }

 private:
  static constexpr std::int64_t kNoRow = INT64_MIN;

  std::vector<std::int64_t> row_of_entry_;  // by the snapshot's row number
  std::unordered_map<std::string, std::int64_t> other_paths_;
  std::vector<std::int64_t> surplus_;  // duplicates and unreadable rows: always deleted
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
  snapshot.mark = TRY(change_mark(connection));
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
  const std::int64_t table_rows = std::max<std::int64_t>(
      connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries").value_or(0), 0);
  std::int64_t count = table_rows;
  if (table_rows > kSmallTable) {
    count = std::max<std::int64_t>(
        connection.query_int64("SELECT COUNT(*) FROM entries WHERE volume_id = ?1", volume_id)
            .value_or(0),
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
  snapshot.build_index();
  return snapshot;
}

TextRef VolumeEntriesSnapshot::add_text(std::string_view text) {
  TextRef ref{texts_.size(), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return ref;
}

void VolumeEntriesSnapshot::build_index() {
  std::size_t capacity = 16;
  while (capacity < rows.size() * 2) capacity *= 2;
  slots_.assign(capacity, kEmptySlot);
  const std::size_t mask = capacity - 1;
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    std::size_t slot = std::hash<std::string_view>{}(rel_path(rows[i])) & mask;
    while (slots_[slot] != kEmptySlot) slot = (slot + 1) & mask;
    slots_[slot] = i;
  }
}

const StoredEntry* VolumeEntriesSnapshot::find(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(path)&mask; slots_[slot] != kEmptySlot;
       slot = (slot + 1) & mask) {
    const StoredEntry& row = rows[slots_[slot]];
    if (rel_path(row) == path) return &row;
  }
  return nullptr;
}

std::vector<const StoredEntry*> match_stored_rows(std::span<const ScannedRow> rows,
                                                  const VolumeEntriesSnapshot& snapshot) {
  std::vector<const StoredEntry*> matches(rows.size(), nullptr);
  const auto match = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) matches[i] = snapshot.find(rows[i].rel_path);
  };
  // A large tree is matched in slices on a few threads: each lookup is a cache miss or two.
  constexpr std::size_t kSlice = 16'384;
  const std::size_t threads =
      std::min<std::size_t>(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8),
                            (rows.size() + kSlice - 1) / kSlice);
  if (threads <= 1) {
    match(0, rows.size());
    return matches;
  }
  const std::size_t per_thread = (rows.size() + threads - 1) / threads;
  std::vector<std::jthread> workers;
  for (std::size_t t = 1; t < threads; ++t) {
    workers.emplace_back(match, t * per_thread, std::min(rows.size(), (t + 1) * per_thread));
  }
  match(0, per_thread);
  return matches;
}

// A larger page cache for the length of one write: with SQLite's default of 2 MB, a large
// write keeps spilling the pages of the five indexes to the log and reading them back, which
// made the write of a first scan slower than hashing its files. The size the connection had
// comes back afterwards, so the service does not keep the larger cache.
class WritePageCache {
 public:
  static constexpr std::int64_t kWriteCacheKib = 64 * 1024;

  explicit WritePageCache(db::Connection& connection) {
    const auto pages = connection.query_int64("PRAGMA cache_size");
    const auto page_size = connection.query_int64("PRAGMA page_size");
    if (!pages || !page_size) return;
    // A negative size is in KiB, a positive one in pages.
    const std::int64_t kib = *pages < 0 ? -*pages : *pages * *page_size / 1024;
    if (kib >= kWriteCacheKib) return;
    if (connection.execute_batch("PRAGMA cache_size = -" + std::to_string(kWriteCacheKib))) {
      connection_ = &connection;
      previous_ = *pages;
    }
  }
  ~WritePageCache() {
    if (connection_ != nullptr) {
      (void)connection_->execute_batch("PRAGMA cache_size = " + std::to_string(previous_));
    }
  }
  WritePageCache(const WritePageCache&) = delete;
  WritePageCache& operator=(const WritePageCache&) = delete;

 private:
  db::Connection* connection_ = nullptr;
  std::int64_t previous_ = 0;
};

// What one write holds between its batches.
struct VolumeEntriesWriter::State {
  explicit State(db::Connection& connection) : connection(&connection), cache(connection) {}

  db::Connection* connection = nullptr;
  WritePageCache cache;
  std::string volume_id;
  UnlistedRows unlisted = UnlistedRows::remove;
  const VolumeEntriesSnapshot* snapshot = nullptr;
  std::optional<VolumeEntriesSnapshot> fresh;  // read again: something was written meanwhile
  bool rewrite = false;  // the stored rows could not all be read: every row is written anew
  std::optional<VolumeFtsRows> fts;
  std::optional<EntryStatements> statements;
  std::optional<db::Statement> update;
  EntryVolume volume;
  std::vector<bool> listed;
};

VolumeEntriesWriter::VolumeEntriesWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
VolumeEntriesWriter::VolumeEntriesWriter(VolumeEntriesWriter&&) noexcept = default;
VolumeEntriesWriter& VolumeEntriesWriter::operator=(VolumeEntriesWriter&&) noexcept = default;
VolumeEntriesWriter::~VolumeEntriesWriter() = default;

base::Result<VolumeEntriesWriter> VolumeEntriesWriter::begin(db::Connection& connection,
                                                             std::string_view volume_id,
                                                             const VolumeEntriesSnapshot& before,
                                                             UnlistedRows unlisted) {
  auto state = std::make_unique<State>(connection);
  state->volume_id = std::string(volume_id);
  state->unlisted = unlisted;
  state->volume = EntryVolume{std::string(volume_id)};
  state->snapshot = &before;
  if (TRY(change_mark(connection)) != before.mark) {
    state->fresh = TRY(read_volume_entries(connection, volume_id));
    state->snapshot = &*state->fresh;
  }
  state->statements.emplace();
  if (!state->snapshot->complete && unlisted == UnlistedRows::remove) {
    state->rewrite = true;
    TRY(connection.execute("DELETE FROM entries WHERE volume_id = ?1", volume_id));
    TRY(connection.execute("DELETE FROM entries_fts WHERE volume_id = ?1", volume_id));
    return VolumeEntriesWriter(std::move(state));
  }
  // The full-text rows are brought in line too: an unchanged entry whose full-text row went
  // missing gets it back, and a path never keeps more than one.
  state->fts = TRY(VolumeFtsRows::read(connection, volume_id, *state->snapshot));
  state->listed.assign(state->snapshot->rows.size(), false);
  return VolumeEntriesWriter(std::move(state));
}

base::Result<void> VolumeEntriesWriter::add(std::span<const ScannedRow> rows,
                                            const std::vector<const StoredEntry*>* matches) {
  State& state = *state_;
  db::Connection& connection = *state.connection;
  EntryStatements& statements = *state.statements;
  // The held-back entry rows point into `rows`: they go out before this returns.
  if (state.rewrite) {
    for (const ScannedRow& row : rows) TRY(statements.insert(connection, state.volume_id, row));
    return statements.flush(connection, state.volume_id);
  }
  const VolumeEntriesSnapshot& snapshot = *state.snapshot;
  std::vector<const StoredEntry*> computed;
  if (matches == nullptr || state.fresh) {
    computed = match_stored_rows(rows, snapshot);
    matches = &computed;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScannedRow& row = rows[i];
    const StoredEntry* stored = (*matches)[i];
    bool has_fts_row = false;
    if (stored == nullptr) {
      TRY(statements.insert_entry_row(connection, state.volume_id, row));
      has_fts_row = state.fts->other_has_row(row.rel_path);
    } else {
      const auto index = static_cast<std::size_t>(stored - snapshot.rows.data());
      state.listed[index] = true;
      if (!same_row(snapshot, *stored, row)) {
        TRY(update_row(state.update, connection, state.volume, row));
      }
      has_fts_row = state.fts->entry_has_row(index);
    }
    if (!has_fts_row) TRY(statements.insert_fts_row(connection, state.volume_id, row));
  }
  return statements.flush(connection, state.volume_id);
}

base::Result<void> VolumeEntriesWriter::finish() {
  State& state = *state_;
  if (state.rewrite) return base::ok();
  db::Connection& connection = *state.connection;
  if (state.unlisted == UnlistedRows::keep) {
    // The stored rows the scan did not list stay, and so do their full-text rows.
    return state.fts->delete_unwanted(connection, [](std::size_t) { return true; });
  }
  // What is left was stored but not found by this scan.
  const VolumeEntriesSnapshot& snapshot = *state.snapshot;
  db::Statement remove =
      TRY(connection.prepare("DELETE FROM entries WHERE volume_id = ?1 AND rel_path = ?2"));
  for (std::size_t k = 0; k < snapshot.rows.size(); ++k) {
    if (state.listed[k]) continue;
    TRY(remove.reset());
    TRY(remove.bind_all(state.volume_id, snapshot.rel_path(snapshot.rows[k])));
    TRY(remove.run());
  }
  return state.fts->delete_unwanted(connection,
                                    [&](std::size_t k) { return bool(state.listed[k]); });
}

base::Result<void> replace_volume_entries(db::Connection& connection, std::string_view volume_id,
                                          std::span<const ScannedRow> rows,
                                          const VolumeEntriesSnapshot& before,
                                          UnlistedRows unlisted,
                                          const std::vector<const StoredEntry*>* matches) {
  VolumeEntriesWriter writer =
      TRY(VolumeEntriesWriter::begin(connection, volume_id, before, unlisted));
  TRY(writer.add(rows, matches));
  return writer.finish();
}

HashPool::HashPool(std::vector<std::string> paths)
    : paths_(std::move(paths)),
      results_(paths_.size()),
      done_(std::make_unique<std::atomic<bool>[]>(paths_.size())) {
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
    done_[k].store(true, std::memory_order_release);
    done_[k].notify_one();
  }
}

std::optional<std::string> HashPool::result(std::size_t k) {
  done_[k].wait(false, std::memory_order_acquire);
  return std::move(results_[k]);
}

}  // namespace varmello::vault
