#pragma once
// The search tables of a first scan built while the scan walks: `entries_fts`, the trigram
// table `entries_search` and the narrow rows of `entries_search_paths` with their walk index,
// each by a thread of its own on a database file of its own beside the catalog, from the
// scan's rows as the walk finds them. The scan's write, once its new rows are in `entries`,
// copies the built tables' rows in (the full-text tables' internal tables row for row) inside
// its own transaction, instead of filling them from `entries` on its one connection. Only for
// a catalog whose `entries` and search tables are empty: each table is then the one the write
// would have filled, row for row and byte for byte, since the rows go in in the same order,
// under the same row ids, through the same table definitions (read from the catalog).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}
struct ScannedRow;
class BulkEntriesInsert;

// What the search tables take of a sequence of rows, summed in order: equal digests mean the
// same rows in the same order, short of a coincidence of two 64-bit sums.
class SearchRowsDigest {
 public:
  void add(const ScannedRow& row);
  std::int64_t rows() const { return rows_; }
  friend bool operator==(const SearchRowsDigest&, const SearchRowsDigest&) = default;

 private:
  std::int64_t rows_ = 0;
  std::uint64_t sum_ = 0;
  std::uint64_t chain_ = 0;
};

// How many writes took their search tables from a build beside the catalog, in this process:
// lets a test see which way a scan went.
std::uint64_t search_tables_taken_from_builds();

class SearchTablesBuild {
 public:
  // Starts the builders when the catalog's `entries` and search tables are empty (`connection`
  // is the catalog's, its lock held); nothing otherwise, or when a builder cannot start: the
  // write then fills the tables itself. A read of the catalog that fails (a damaged page, a
  // lock) is the error: a table it could not read is not an empty one.
  static base::Result<std::unique_ptr<SearchTablesBuild>> start(db::Connection& connection,
                                                                std::string_view volume_id);
  ~SearchTablesBuild();
  SearchTablesBuild(const SearchTablesBuild&) = delete;
  SearchTablesBuild& operator=(const SearchTablesBuild&) = delete;

  // The scan's next rows, in the order its write puts them into `entries` (the first row gets
  // row id 1). Waits while a builder is far behind, so that the rows held stay few.
  void add(std::span<const ScannedRow> rows);
  // No more rows: the builders finish their tables (while the write puts the rows into
  // `entries`).
  void end_rows();

  // Inside the write's transaction, once `entries` holds exactly the added rows as rows 1..N of
  // `volume_id` and the search tables were left to this build: waits for the builders and
  // copies their tables in, under a savepoint (a failure leaves the search tables as they
  // were). False when the build cannot stand for the tables (a builder failed, the rows
  // differ, the search tables were written meanwhile): the caller fills them itself.
  base::Result<bool> copy_into(db::Connection& connection, std::string_view volume_id,
                               const SearchRowsDigest& written);

  // After the write's transaction ended, on the same connection: lets go of the built files.
  void detach(db::Connection& connection);

 private:
  enum class Table { full_text, trigram, paths };
  struct Batch;
  struct Builder;
  struct Definitions;

  SearchTablesBuild() = default;
  void run(Builder& builder);
  base::Result<void> build(Builder& builder);
  // Waits for every builder: whether all finished.
  bool wait();

  std::string volume_id_;
  std::unique_ptr<Definitions> definitions_;
  std::vector<std::unique_ptr<Builder>> builders_;
  SearchRowsDigest added_;
  std::vector<std::string> attached_;

  // The batches each builder has still to take, and the end of the rows. A mutex and a
  // condition variable (libstdc++ 12's semaphores can lose wake-ups).
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;    // no more rows
  bool stopping_ = false;  // the build is given up
};

// Ends a bulk write into an empty catalog (its new rows all in `entries`, digest `written`):
// the trigger and indexes back, then the search tables copied in from `build` when it holds
// exactly those rows, else filled from `entries` as the bulk write fills them.
base::Result<void> finish_with_search_tables(db::Connection& connection, BulkEntriesInsert& bulk,
                                             SearchTablesBuild& build, std::string_view volume_id,
                                             const SearchRowsDigest& written);

}  // namespace varmello::vault
