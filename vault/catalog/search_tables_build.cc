#include "vault/catalog/search_tables_build.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <functional>
#include <system_error>
#include <utility>

#include "vault/catalog/bulk_entries_insert.h"
#include "vault/catalog/catalog_rows.h"
#include "vault/catalog/raw_statement_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;
using internal::prepare_raw;
using internal::RawStatement;

// A builder may fall this many batches behind the walk before the walk waits for it: the rows
// held meanwhile stay a few megabytes however large the tree.
constexpr std::size_t kMaxQueuedBatches = 32;

std::atomic<std::uint64_t> taken_from_builds{0};
std::atomic<std::uint64_t> build_counter{0};

base::Result<void> step_done(db::Connection& connection, sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
  return base::ok();
}

// Every row of a small table, each value as its type and its bytes; at most `limit` rows (a
// table with more is not the one compared with).
base::Result<std::vector<std::string>> table_rows(db::Connection& connection,
                                                  std::string_view schema, std::string_view table,
                                                  std::size_t limit) {
  const RawStatement rows = TRY(prepare_raw(
      connection, "SELECT * FROM " + db::quoted_identifier(schema) + "." +
                      db::quoted_identifier(table) + " LIMIT " + std::to_string(limit)));
  sqlite3_stmt* raw = rows.get();
  std::vector<std::string> out;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    std::string row;
    for (int column = 0; column < sqlite3_column_count(raw); ++column) {
      const int type = sqlite3_column_type(raw, column);
      row += static_cast<char>('0' + type);
      if (type == SQLITE_INTEGER) {
        row += std::to_string(sqlite3_column_int64(raw, column));
      } else if (type != SQLITE_NULL) {
        const void* bytes = sqlite3_column_blob(raw, column);
        const int size = sqlite3_column_bytes(raw, column);
        row += std::to_string(size) + ":";
        if (size > 0) row.append(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
      }
      row += '|';
    }
    out.push_back(std::move(row));
  }
  if (code != SQLITE_DONE) return base::Error::io(sqlite3_errmsg(connection.handle()));
  return out;
}

// Build files of scans that ended with their process (a crash): removed by the next build.
void remove_stale_builds(const fs::path& catalog) {
  const std::string prefix = catalog.filename().native() + "-search-";
  std::error_code error;
  for (fs::directory_iterator it(catalog.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(prefix)) continue;
    long pid = 0;
    const char* first = name.data() + prefix.size();
    const auto [last, parsed] = std::from_chars(first, name.data() + name.size(), pid);
    if (parsed != std::errc() || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

void SearchRowsDigest::add(const ScannedRow& row) {
  const std::uint64_t path = std::hash<std::string_view>{}(row.rel_path);
  const std::uint64_t name = std::hash<std::string_view>{}(row.name);
  const std::uint64_t value =
      path ^ (name * 0x9e3779b97f4a7c15ull) ^ ((row.size << 1) | (row.is_dir ? 1 : 0));
  ++rows_;
  sum_ += value * (static_cast<std::uint64_t>(rows_) | 1);
  chain_ = (chain_ ^ value) * 1099511628211ull + static_cast<std::uint64_t>(rows_);
}

std::uint64_t search_tables_taken_from_builds() { return taken_from_builds.load(); }

// The definitions of the tables, as the catalog stores them.
struct SearchTablesBuild::Definitions {
  std::string full_text;   // entries_fts
  std::string trigram;     // entries_search
  std::string paths;       // entries_search_paths
  std::string walk_index;  // idx_entries_search_walk
};

// What the search tables take of a row.
struct SearchTablesBuild::Batch {
  struct Row {
    std::string rel_path;
    std::string name;
    bool is_dir = false;
    std::int64_t size = 0;
  };
  std::vector<Row> rows;
  std::int64_t first_id = 1;
};

struct SearchTablesBuild::Builder {
  Table table = Table::full_text;
  fs::path file;
  // Guarded by the build's mutex.
  std::deque<std::shared_ptr<const Batch>> queue;
  bool done = false;
  bool failed = false;
  // The plain tables of the file as the table's definition made them, before any row: the
  // catalog's must hold exactly these rows for the copy to replace them. Written by the thread
  // before `done`.
  std::vector<std::pair<std::string, std::vector<std::string>>> fresh;
  std::jthread thread;  // last: it starts once the members above exist
};

base::Result<std::unique_ptr<SearchTablesBuild>> SearchTablesBuild::start(
    db::Connection& connection, std::string_view volume_id) {
  const char* file = sqlite3_db_filename(connection.handle(), "main");
  if (file == nullptr || *file == '\0') return nullptr;
  const std::int64_t empty = TRY(connection.query_int64(
      "SELECT NOT EXISTS (SELECT 1 FROM entries) AND NOT EXISTS (SELECT 1 FROM "
      "entries_search_paths) AND NOT EXISTS (SELECT 1 FROM entries_fts_docsize) AND NOT EXISTS "
      "(SELECT 1 FROM entries_search_docsize)"));
  if (empty == 0) return nullptr;
  auto definitions = std::make_unique<Definitions>();
  {
    db::Statement statement = TRY(connection.prepare(
        "SELECT name, sql FROM sqlite_master WHERE name IN ('entries_fts', 'entries_search', "
        "'entries_search_paths', 'idx_entries_search_walk') AND sql IS NOT NULL"));
    while (TRY(statement.step())) {
      const std::string name = statement.column_text(0).value_or("");
      std::string sql = statement.column_text(1).value_or("");
      if (name == "entries_fts") definitions->full_text = std::move(sql);
      if (name == "entries_search") definitions->trigram = std::move(sql);
      if (name == "entries_search_paths") definitions->paths = std::move(sql);
      if (name == "idx_entries_search_walk") definitions->walk_index = std::move(sql);
    }
  }
  if (definitions->full_text.empty() || definitions->trigram.empty() ||
      definitions->paths.empty() || definitions->walk_index.empty()) {
    return nullptr;
  }
  const fs::path catalog(file);
  remove_stale_builds(catalog);
  std::unique_ptr<SearchTablesBuild> build(new SearchTablesBuild());
  build->volume_id_ = std::string(volume_id);
  build->definitions_ = std::move(definitions);
  const std::string stem = catalog.native() + "-search-" + std::to_string(::getpid()) + "-" +
                           std::to_string(build_counter.fetch_add(1)) + "-";
  constexpr std::array<std::pair<Table, std::string_view>, 3> kTables = {
      {{Table::full_text, "fts"}, {Table::trigram, "trigram"}, {Table::paths, "paths"}}};
  for (const auto& [table, suffix] : kTables) {
    auto builder = std::make_unique<Builder>();
    builder->table = table;
    builder->file = stem + std::string(suffix);
    // Made here, empty (an empty file is an empty database), so that it is the owner's alone
    // like the catalog, whatever SQLite's own mode for new files.
    const int fd = ::open(builder->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    ::close(fd);
    build->builders_.push_back(std::move(builder));
  }
  for (const auto& builder : build->builders_) {
    Builder* own = builder.get();
    SearchTablesBuild* self = build.get();
    builder->thread = std::jthread([self, own] { self->run(*own); });
  }
  return build;
}

SearchTablesBuild::~SearchTablesBuild() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (const auto& builder : builders_) {
    if (builder->thread.joinable()) builder->thread.join();
  }
  for (const auto& builder : builders_) {
    std::error_code ignored;
    fs::remove(builder->file, ignored);
  }
}

void SearchTablesBuild::add(std::span<const ScannedRow> rows) {
  auto batch = std::make_shared<Batch>();
  batch->first_id = added_.rows() + 1;
  batch->rows.reserve(rows.size());
  for (const ScannedRow& row : rows) {
    batch->rows.push_back(
        {row.rel_path, row.name, row.is_dir, static_cast<std::int64_t>(row.size)});
    added_.add(row);
  }
  std::shared_ptr<const Batch> shared = std::move(batch);
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return stopping_ || std::all_of(builders_.begin(), builders_.end(), [](const auto& b) {
               return b->done || b->queue.size() < kMaxQueuedBatches;
             });
    });
    for (const auto& builder : builders_) {
      if (!builder->done) builder->queue.push_back(shared);
    }
  }
  changed_.notify_all();
}

void SearchTablesBuild::run(Builder& builder) {
  const base::Result<void> built = build(builder);
  {
    std::lock_guard lock(mutex_);
    builder.done = true;
    builder.failed = !built.has_value();
    builder.queue.clear();
  }
  changed_.notify_all();
}

base::Result<void> SearchTablesBuild::build(Builder& builder) {
  db::Connection connection = TRY(db::Connection::open(builder.file));
  // A scratch file: no journal, no syncs; the catalog's own transaction makes the copy durable.
  TRY(connection.execute_batch("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"));
  const Definitions& definitions = *definitions_;
  std::string_view insert_sql;
  switch (builder.table) {
    case Table::full_text:
      TRY(connection.execute_batch(definitions.full_text));
      // The full-text row ids follow from 1 as in the catalog's empty table.
      insert_sql = "INSERT INTO entries_fts (volume_id, name, rel_path) VALUES (?1, ?2, ?3)";
      break;
    case Table::trigram:
      TRY(connection.execute_batch(definitions.trigram));
      insert_sql = "INSERT INTO entries_search (rowid, rel_path) VALUES (?1, lower(?2) || char(1))";
      break;
    case Table::paths:
      TRY(connection.execute_batch(definitions.paths));
      insert_sql =
          "INSERT OR REPLACE INTO entries_search_paths (id, path, is_dir, size) VALUES (?1, "
          "lower(?2), ?3, ?4)";
      break;
  }
  {
    // The plain tables the definition made (a full-text table's internal ones), as made.
    std::vector<std::string> tables;
    db::Statement names = TRY(connection.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
        "ORDER BY name"));
    while (TRY(names.step())) tables.push_back(TRY(names.column_text(0)));
    for (const std::string& table : tables) {
      builder.fresh.emplace_back(table, TRY(table_rows(connection, "main", table, 64)));
    }
  }
  TRY(connection.execute_batch("BEGIN"));
  const RawStatement insert = TRY(prepare_raw(connection, insert_sql));
  sqlite3_stmt* raw = insert.get();
  const auto bind_text = [raw](int index, const std::string& text) {
    return sqlite3_bind_text(raw, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_STATIC) == SQLITE_OK;
  };
  // One statement per row, inside one transaction: a statement of one row opens no statement
  // savepoint, so the full-text tables write out their pending rows exactly where one
  // statement for every row would (at their pending-data limit), and the segments they leave
  // are the same.
  while (true) {
    std::shared_ptr<const Batch> batch;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || closed_ || !builder.queue.empty(); });
      if (stopping_) return base::Error::io("The search tables' build was given up");
      if (builder.queue.empty()) break;
      batch = std::move(builder.queue.front());
      builder.queue.pop_front();
    }
    changed_.notify_all();
    std::int64_t id = batch->first_id;
    for (const Batch::Row& row : batch->rows) {
      bool bound = true;
      switch (builder.table) {
        case Table::full_text:
          bound = bind_text(1, volume_id_) && bind_text(2, row.name) && bind_text(3, row.rel_path);
          break;
        case Table::trigram:
          bound = sqlite3_bind_int64(raw, 1, id) == SQLITE_OK && bind_text(2, row.rel_path);
          break;
        case Table::paths:
          bound = sqlite3_bind_int64(raw, 1, id) == SQLITE_OK && bind_text(2, row.rel_path) &&
                  sqlite3_bind_int64(raw, 3, row.is_dir ? 1 : 0) == SQLITE_OK &&
                  sqlite3_bind_int64(raw, 4, row.size) == SQLITE_OK;
          break;
      }
      if (!bound) return base::Error::io(sqlite3_errmsg(connection.handle()));
      TRY(step_done(connection, raw));
      ++id;
    }
  }
  if (builder.table == Table::paths) TRY(connection.execute_batch(definitions.walk_index));
  return connection.execute_batch("COMMIT");
}

void SearchTablesBuild::end_rows() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool SearchTablesBuild::wait() {
  end_rows();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return std::all_of(builders_.begin(), builders_.end(), [](const auto& b) { return b->done; });
  });
  return std::none_of(builders_.begin(), builders_.end(), [](const auto& b) { return b->failed; });
}

base::Result<bool> SearchTablesBuild::copy_into(db::Connection& connection,
                                                std::string_view volume_id,
                                                const SearchRowsDigest& written) {
  if (volume_id != volume_id_ || !(written == added_) || !wait()) return false;
  // `entries` holds the built rows as rows 1..N, and nothing else.
  const std::int64_t rows = added_.rows();
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM entries")) != rows ||
      TRY(connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries")) != rows) {
    return false;
  }
  for (const auto& builder : builders_) {
    const std::string name = "scan_search_" + std::to_string(attached_.size());
    // A catalog that cannot take another database (SQLite's limit) fills the tables itself.
    if (!connection.execute("ATTACH ?1 AS " + db::quoted_identifier(name),
                            builder->file.native())) {
      return false;
    }
    attached_.push_back(name);
  }
  // The catalog's tables still as their definitions made them: none was written since.
  for (const auto& builder : builders_) {
    for (const auto& [table, fresh] : builder->fresh) {
      auto stored = table_rows(connection, "main", table, fresh.size() + 1);
      if (!stored || *stored != fresh) return false;
    }
  }
  TRY(connection.execute_batch("SAVEPOINT scan_search_copy"));
  const auto copy = [&]() -> base::Result<void> {
    for (std::size_t k = 0; k < builders_.size(); ++k) {
      for (const auto& [table, fresh] : builders_[k]->fresh) {
        const std::string name = db::quoted_identifier(table);
        TRY(connection.execute_batch("DELETE FROM main." + name + "; INSERT INTO main." + name +
                                     " SELECT * FROM " + db::quoted_identifier(attached_[k]) + "." +
                                     name));
      }
    }
    return base::ok();
  };
  if (!copy()) {
    TRY(connection.execute_batch("ROLLBACK TO scan_search_copy; RELEASE scan_search_copy"));
    return false;
  }
  TRY(connection.execute_batch("RELEASE scan_search_copy"));
  // The full-text module keeps each table's structure in memory per connection and reads it
  // again only after another connection commits or after a rollback of changes to the table:
  // a savepoint both tables join, rolled back, makes this connection read what was copied (as
  // does SQLite itself, which reads the whole schema again when a savepoint rolled back follows
  // the bulk write's schema changes).
  TRY(connection.execute_batch(
      "SAVEPOINT scan_search_reload; DELETE FROM entries_fts WHERE 0; DELETE FROM entries_search "
      "WHERE 0; ROLLBACK TO scan_search_reload; RELEASE scan_search_reload"));
  taken_from_builds.fetch_add(1);
  return true;
}

base::Result<void> finish_with_search_tables(db::Connection& connection, BulkEntriesInsert& bulk,
                                             SearchTablesBuild& build, std::string_view volume_id,
                                             const SearchRowsDigest& written) {
  // The indexes of `entries` are built while the builders finish.
  TRY(bulk.restore_schema());
  if (TRY(build.copy_into(connection, volume_id, written))) return base::ok();
  return bulk.fill_search_tables(/*with_fts=*/true);
}

void SearchTablesBuild::detach(db::Connection& connection) {
  for (const std::string& name : attached_) {
    (void)connection.execute_batch("DETACH " + db::quoted_identifier(name));
  }
  attached_.clear();
}

}  // namespace varmello::vault
