#pragma once
// The stored rows of one volume, matched batch by batch to the rows a scan finds, with memory
// bounded by a window of rows, not by the volume. A scan inserts its new rows in walk order, so
// the stored rows in row-id order follow the order of the next walk of the same tree: they are
// read in that order, a chunk at a time, a little ahead of the walk, and rows the walk has gone
// past without taking them (gone, or met elsewhere in the tree) leave the window again. A
// scanned row not in the window is looked up through the path index, which also finds the rows
// a window missed. A volume of up to 262,144 rows is read whole instead, in chunks that the
// matching can use as soon as each is read (on another thread, while the walk goes on).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "vault/catalog/catalog_rows.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// One stored row of a volume, as a scan compares against it.
struct StoredRow {
  std::int64_t row_id = 0;
  std::string name;
  std::string extension;
  std::optional<std::string> blake3;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  bool is_dir = false;
  bool has_badges = false;  // has_ai_md or has_par2 set: a scan writes both back as 0
  bool readable = true;     // every column read as its type
};

// Whether the stored row already holds what the scan found.
bool same_stored_row(const StoredRow& stored, const ScannedRow& row);

// Whether an unchanged file (same size and time as its stored row) can take the stored hash.
bool reusable_hash(const StoredRow& stored, const ScannedRow& row);

// Row ids taken so far: a bit per row id up to the volume's last one when that is small
// enough, else a set.
class RowIdSet {
 public:
  explicit RowIdSet(std::int64_t last_row_id);
  void insert(std::int64_t row_id);
  bool contains(std::int64_t row_id) const;

 private:
  std::vector<bool> bits_;
  std::unordered_set<std::int64_t> others_;
};

class StoredRowMatcher {
 public:
  // A volume of up to this many rows is read whole.
  static constexpr std::int64_t kReadWholeUpTo = 262'144;

  // Rows of the volume with a row id up to the last one now are matched: rows written later
  // (by the write this matcher serves) are never taken for stored ones. The caller holds the
  // connection lock.
  static base::Result<StoredRowMatcher> begin(db::Connection& connection,
                                              std::string_view volume_id,
                                              std::int64_t read_whole_up_to = kReadWholeUpTo);

  // The same, but a volume to be read whole is read afterwards by read_whole, which another
  // thread may run while this one matches: match_read_whole then waits only for the chunks it
  // needs. The caller holds the connection lock.
  static base::Result<StoredRowMatcher> start(db::Connection& connection,
                                              std::string_view volume_id,
                                              std::int64_t read_whole_up_to = kReadWholeUpTo);
  // Reads the volume whole when start chose to (else does nothing), publishing its rows a
  // chunk at a time. The caller holds the connection lock throughout, on one thread.
  base::Result<void> read_whole(db::Connection& connection);
  // Whether the volume is read whole: matching needs no connection then.
  bool reads_whole() const { return whole_read_ != nullptr; }

  // The stored row of each row's path, or nothing; `rows` in walk order, each relative path
  // once over all calls. The caller holds the connection lock (it may be released between
  // calls).
  base::Result<std::vector<std::optional<StoredRow>>> match(db::Connection& connection,
                                                            std::span<const ScannedRow> rows);
  // The same for a volume read whole (reads_whole()), without the connection, while
  // read_whole may still run on another thread. Fails with read_whole's failure.
  base::Result<std::vector<std::optional<StoredRow>>> match_read_whole(
      std::span<const ScannedRow> rows);

  // Whether a stored row was matched by some call.
  bool matched(std::int64_t row_id) const { return matched_.contains(row_id); }
  // How many stored rows the calls matched.
  std::int64_t matched_count() const { return matched_count_; }
  std::int64_t stored_count() const { return stored_count_; }
  // The connection's changes when the matcher began.
  const CatalogChangeMark& mark() const { return mark_; }
  std::int64_t last_row_id() const { return last_row_id_; }
  // Whether the volume holds rows at all (as of `begin`; for a volume read whole, once read).
  bool has_rows() const { return stored_count_ > 0; }
  // The summary of every stored path, once the volume was read whole.
  const std::optional<PathSummary>& stored_paths() const { return stored_paths_; }

  StoredRowMatcher(StoredRowMatcher&&) noexcept;
  StoredRowMatcher& operator=(StoredRowMatcher&&) noexcept;
  ~StoredRowMatcher();

 private:
  struct Statements;
  class WholeVolume;
  struct WholeRead;
  // One chunk of the cursor's rows, with the position (in rows read) just past its last.
  struct Chunk {
    std::unique_ptr<WholeVolume> rows;
    std::uint64_t end = 0;
  };

  StoredRowMatcher(std::string volume_id, std::int64_t last_row_id, std::int64_t stored_count);
  std::optional<StoredRow> take_read_whole(std::string_view path, std::size_t hash,
                                           std::size_t& known);
  base::Result<void> read_ahead(db::Connection& connection, std::uint64_t until);
  base::Result<std::optional<StoredRow>> look_up(db::Connection& connection,
                                                 const std::string& rel_path);
  void leave_window(std::uint64_t before);

  std::string volume_id_;
  std::int64_t last_row_id_ = 0;
  std::int64_t stored_count_ = 0;
  std::int64_t matched_count_ = 0;
  CatalogChangeMark mark_;
  std::unique_ptr<Statements> statements_;
  std::unique_ptr<WholeRead> whole_read_;  // a small volume, read whole in chunks
  std::optional<PathSummary> stored_paths_;
  RowIdSet matched_;
  std::deque<Chunk> window_;
  std::int64_t read_after_ = 0;    // the last row id read by the chunked cursor
  std::uint64_t read_count_ = 0;   // rows the cursor has read
  std::uint64_t frontier_ = 0;     // position just past the furthest row matched in the window
  bool read_all_ = false;          // every stored row has been read
  bool whole_from_table_ = false;  // read whole in one pass over the table, not through the index
  bool window_complete_ = true;    // no row ever left the window unmatched
};

}  // namespace varmello::vault
