#include "vault/catalog/bulk_entries_insert.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vault/catalog/page_cache_scope_internal.h"
#include "vault/db/sqlite.h"

namespace varmello::vault {
namespace {

// The triggers of `entries`, all the search index's: the insert trigger is the one held back.
constexpr std::string_view kInsertTrigger = "entries_search_insert";
constexpr std::array<std::string_view, 4> kSearchTriggers = {
    "entries_search_delete", "entries_search_insert", "entries_search_resize",
    "entries_search_update"};

// The page cache of the bulk write while the indexes are set aside.
constexpr std::int64_t kBulkWriteCacheKib = 16 * 1024;

// The page cache while the indexes are built anew, which is also the size of the sorter's runs:
// keys that outgrow one run are sorted a run at a time by the helper threads below, each run
// within the processor's caches, and merged. With the bulk write's 16 MiB every index of a
// 100,000-row write was sorted in one run on this thread, a merge of linked lists that misses
// the processor's caches at every step on random hash keys (135-165 ms for each hash index).
constexpr std::int64_t kIndexBuildCacheKib = 1024;

// Helper threads SQLite's sorter may use while the indexes are built anew: each sorts a part
// of the rows, within the same page cache. The hardware's threads, one left for the rest.
constexpr int kMaxSorterThreads = 4;

// Room kept between the last row id and the largest one, beyond the rows a bulk write expects.
constexpr std::int64_t kIdMargin = std::int64_t{1} << 40;

// The connection's sorter threads set for the length of the index builds and set back after.
class SorterThreadsScope {
 public:
  explicit SorterThreadsScope(db::Connection& connection) {
    const auto previous = connection.query_int64("PRAGMA threads");
    const int wanted =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxSorterThreads);
    if (!previous || *previous >= wanted) return;
    if (connection.execute_batch("PRAGMA threads = " + std::to_string(wanted))) {
      connection_ = &connection;
      previous_ = *previous;
    }
  }
  ~SorterThreadsScope() {
    if (connection_ != nullptr) {
      (void)connection_->execute_batch("PRAGMA threads = " + std::to_string(previous_));
    }
  }
  SorterThreadsScope(const SorterThreadsScope&) = delete;
  SorterThreadsScope& operator=(const SorterThreadsScope&) = delete;

 private:
  db::Connection* connection_ = nullptr;
  std::int64_t previous_ = 0;
};

using SchemaItem = BulkEntriesInsert::SchemaItem;

// The triggers or indexes of `table` that have a definition (the primary key's has none), by
// name.
base::Result<std::vector<SchemaItem>> table_schema(db::Connection& connection,
                                                   std::string_view type,
                                                   std::string_view table = "entries") {
  db::Statement statement = TRY(connection.prepare(
      "SELECT name, sql FROM sqlite_master WHERE type = ?1 AND tbl_name = ?2 AND sql IS NOT NULL "
      "ORDER BY name"));
  TRY(statement.bind_all(type, table));
  std::vector<SchemaItem> items;
  while (TRY(statement.step())) {
    items.push_back({TRY(statement.column_text(0)), TRY(statement.column_text(1))});
  }
  return items;
}

}  // namespace

BulkEntriesInsert::BulkEntriesInsert(BulkEntriesInsert&&) noexcept = default;
BulkEntriesInsert& BulkEntriesInsert::operator=(BulkEntriesInsert&&) noexcept = default;
BulkEntriesInsert::~BulkEntriesInsert() = default;

base::Result<std::optional<BulkEntriesInsert>> BulkEntriesInsert::begin(db::Connection& connection,
                                                                        std::int64_t new_rows) {
  if (new_rows < kBulkInsertRows) return std::nullopt;
  const std::vector<SchemaItem> triggers = TRY(table_schema(connection, "trigger"));
  const bool known_triggers =
      std::equal(triggers.begin(), triggers.end(), kSearchTriggers.begin(), kSearchTriggers.end(),
                 [](const SchemaItem& item, std::string_view name) { return item.name == name; });
  const std::int64_t last_row_id =
      TRY(connection.query_int64("SELECT COALESCE(MAX(rowid), 0) FROM entries"));
  // The new rows are those above the last row id only while SQLite need not look for free row
  // ids below it; the margin covers a write of more rows than expected.
  const bool ids_ascend =
      last_row_id >= 0 &&
      last_row_id < std::numeric_limits<std::int64_t>::max() - std::max(new_rows, kIdMargin);
  if (!known_triggers || !ids_ascend) return std::nullopt;
  BulkEntriesInsert bulk;
  bulk.connection_ = &connection;
  bulk.last_row_id_ = last_row_id;
  bulk.trigger_ = *std::find_if(triggers.begin(), triggers.end(),
                                [](const SchemaItem& item) { return item.name == kInsertTrigger; });
  // Building an index afterwards reads the whole table: worth it while most of it is new. The
  // narrow rows' walk index goes with those of the entries.
  if (last_row_id < new_rows) {
    bulk.indexes_ = TRY(table_schema(connection, "index"));
    for (SchemaItem& index : TRY(table_schema(connection, "index", "entries_search_paths"))) {
      bulk.indexes_.push_back(std::move(index));
    }
  }
  // Without the indexes the rows go to the ends of their tables, which need few pages cached,
  // and an index build sorts in memory up to the page cache's size: a small cache for the
  // length of the bulk write keeps its peak memory to that of a row-by-row write.
  if (!bulk.indexes_.empty()) {
    bulk.small_cache_ = std::make_unique<internal::PageCacheScope>(
        connection, kBulkWriteCacheKib, internal::PageCacheScope::Change::exact);
  }
  TRY(connection.execute_batch("DROP TRIGGER " + db::quoted_identifier(bulk.trigger_.name)));
  for (const SchemaItem& index : bulk.indexes_) {
    TRY(connection.execute_batch("DROP INDEX " + db::quoted_identifier(index.name)));
  }
  return std::optional<BulkEntriesInsert>(std::move(bulk));
}

base::Result<void> BulkEntriesInsert::finish(bool with_fts) {
  TRY(fill_search_tables(with_fts));
  return restore_schema();
}

base::Result<void> BulkEntriesInsert::fill_search_tables(bool with_fts) {
  db::Connection& connection = *connection_;
  // What the insert trigger writes for each row, for all new rows at once in row-id order (the
  // order the full-text index appends in without writing out its pending rows).
  TRY(connection.execute(
      "INSERT INTO entries_search (rowid, rel_path) SELECT rowid, lower(rel_path) || char(1) FROM "
      "entries WHERE rowid > ?1 ORDER BY rowid",
      last_row_id_));
  TRY(connection.execute(
      "INSERT OR REPLACE INTO entries_search_paths (id, path, is_dir, size) SELECT rowid, "
      "lower(rel_path), is_dir, size FROM entries WHERE rowid > ?1 ORDER BY rowid",
      last_row_id_));
  // One statement for every full-text row, so that the full-text index writes them out once.
  if (with_fts) {
    TRY(connection.execute(
        "INSERT INTO entries_fts (volume_id, name, rel_path) SELECT volume_id, name, rel_path "
        "FROM entries WHERE rowid > ?1 ORDER BY rowid",
        last_row_id_));
  }
  return base::ok();
}

base::Result<void> BulkEntriesInsert::restore_schema() {
  db::Connection& connection = *connection_;
  TRY(connection.execute_batch(trigger_.sql));
  if (!indexes_.empty()) TRY(build_indexes());
  small_cache_.reset();
  return base::ok();
}

base::Result<void> BulkEntriesInsert::build_indexes() {
  db::Connection& connection = *connection_;
  const SorterThreadsScope sorter_threads(connection);
  // Within the bulk write's own cache, whose size comes back after.
  const internal::PageCacheScope sort_cache(connection, kIndexBuildCacheKib,
                                            internal::PageCacheScope::Change::exact);
  for (const SchemaItem& index : indexes_) TRY(connection.execute_batch(index.sql));
  return base::ok();
}

base::Result<void> insert_entries_in_bulk(db::Connection& connection, std::string_view insert_sql,
                                          std::int64_t new_rows) {
  std::optional<BulkEntriesInsert> bulk = TRY(BulkEntriesInsert::begin(connection, new_rows));
  TRY(connection.execute_batch(insert_sql));
  if (bulk) TRY(bulk->finish(false));
  return base::ok();
}

}  // namespace varmello::vault
