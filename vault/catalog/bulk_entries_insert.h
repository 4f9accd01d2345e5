#pragma once
// The new rows of a large write moved into `entries` in bulk: the search index's insert trigger
// held back and its two tables filled by one statement each in row-id order, and, when the new
// rows outnumber those already stored, the secondary indexes of `entries` built anew after the
// insert instead of row by row. The tables hold the same rows either way.

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// Below this many new rows the trigger writes the search index as the rows go in.
inline constexpr std::int64_t kBulkInsertRows = 4096;

// Inside the caller's transaction: runs `insert_sql`, which adds `new_rows` rows to `entries`
// (and nothing else), so that afterwards `entries`, its indexes and the search index hold what
// running it alone would have left. A failure leaves the schema to the transaction's rollback.
// When `entries` has triggers other than the search index's, it is run alone.
base::Result<void> insert_entries_in_bulk(db::Connection& connection, std::string_view insert_sql,
                                          std::int64_t new_rows);

}  // namespace varmello::vault
