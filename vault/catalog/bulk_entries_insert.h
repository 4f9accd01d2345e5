#pragma once
// The new rows of a large write put into `entries` in bulk: the search index's insert trigger
// held back and its two tables filled by one statement each in row-id order, and, when the new
// rows outnumber those already stored, the secondary indexes of `entries` built anew after the
// insert instead of row by row. The tables hold the same rows either way.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}
namespace internal {
class PageCacheScope;
}

// Below this many new rows the trigger writes the search index as the rows go in.
inline constexpr std::int64_t kBulkInsertRows = 4096;

// One bulk write, inside the caller's transaction: `begin` sets the trigger (and the indexes)
// aside, the caller inserts the new rows into `entries` (and writes nothing else there), and
// `finish` fills the search index for every row above the row id the write began at and puts
// the trigger and indexes back from their own definitions. A failure, or a write left
// unfinished, leaves the schema to the transaction's rollback.
class BulkEntriesInsert {
 public:
  // Nothing when the rows must go in with the trigger: fewer than kBulkInsertRows expected,
  // `entries` has triggers other than the search index's, or the new rows' ids might not
  // follow the last stored one.
  static base::Result<std::optional<BulkEntriesInsert>> begin(db::Connection& connection,
                                                              std::int64_t new_rows);
  // `with_fts`: the new rows' full-text rows too, one per row in row-id order (when the caller
  // has not written them).
  base::Result<void> finish(bool with_fts);
  // The two halves of finish, for a caller that fills the search tables another way: the
  // search tables filled from the new rows, and the trigger and indexes put back.
  base::Result<void> fill_search_tables(bool with_fts);
  base::Result<void> restore_schema();

  // The largest row id before the write: the new rows are those above it.
  std::int64_t last_row_id() const { return last_row_id_; }

  BulkEntriesInsert(BulkEntriesInsert&&) noexcept;
  BulkEntriesInsert& operator=(BulkEntriesInsert&&) noexcept;
  ~BulkEntriesInsert();

  // Whether the indexes of `entries` were set aside (and the page cache made small meanwhile).
  bool rebuilds_indexes() const { return !indexes_.empty(); }

  // A trigger or index by its name and definition.
  struct SchemaItem {
    std::string name;
    std::string sql;
  };

 private:
  BulkEntriesInsert() = default;
  // Builds the indexes set aside, with the sorter's helper threads.
  base::Result<void> build_indexes();

  db::Connection* connection_ = nullptr;
  std::int64_t last_row_id_ = 0;
  SchemaItem trigger_;
  std::vector<SchemaItem> indexes_;  // set aside, built again by finish
  std::unique_ptr<internal::PageCacheScope> small_cache_;
};

// Inside the caller's transaction: runs `insert_sql`, which adds `new_rows` rows to `entries`
// (and nothing else), so that afterwards `entries`, its indexes and the search index hold what
// running it alone would have left. A failure leaves the schema to the transaction's rollback.
// When `entries` has triggers other than the search index's, it is run alone.
base::Result<void> insert_entries_in_bulk(db::Connection& connection, std::string_view insert_sql,
                                          std::int64_t new_rows);

}  // namespace varmello::vault
