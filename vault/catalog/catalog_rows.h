#pragma once
// The catalog rows of one volume as both scans handle them: the row a scan found, what the
// catalog held before, the write that makes `entries` and `entries_fts` hold exactly a scan's
// rows, and the pool that hashes a scan's files on several threads.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}
class StoredRowMatcher;
class SearchTablesBuild;

// One file or folder a scan found, in walk order.
struct ScannedRow {
  std::string rel_path;
  std::string name;
  std::string extension;
  std::optional<std::string> blake3;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  bool is_dir = false;

  friend bool operator==(const ScannedRow&, const ScannedRow&) = default;
};
VARMELLO_RECORD(ScannedRow, JREQ(rel_path), JREQ(name), JREQ(extension), JREQ(blake3), JREQ(size),
                JREQ(modified_ms), JREQ(is_dir));

// A text kept in a snapshot's pool.
struct TextRef {
  std::size_t offset = 0;
  std::uint32_t length = 0;
};

// One stored row of a volume, as read before a scan; its texts live in the snapshot.
struct StoredEntry {
  TextRef rel_path;
  TextRef name;
  TextRef extension;
  TextRef blake3;
  bool has_blake3 = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  bool is_dir = false;
  bool has_badges = false;  // has_ai_md or has_par2 set: a scan writes both back as 0
  bool readable = true;     // every column read as its type
};

// The change counters of the connection: equal marks mean nothing was written in between, by
// this connection (every VaultManager copy shares it) or by another one.
struct CatalogChangeMark {
  std::int64_t total_changes = -1;
  std::int64_t data_version = -1;
  friend bool operator==(const CatalogChangeMark&, const CatalogChangeMark&) = default;
};
base::Result<CatalogChangeMark> catalog_change_mark(db::Connection& connection);

// What a scan's walk found stored for one of its rows.
struct StoredVerdict {
  std::int64_t row_id = 0;  // the stored row of the path; 0 when there was none
  bool same = false;        // the stored row already held what the scan found
};

// Every stored row of one volume, as the drive scan compares its files against them. The texts
// share one pool, so that a large volume allocates next to nothing per row.
class VolumeEntriesSnapshot {
 public:
  std::vector<StoredEntry> rows;
  bool complete = true;  // no row was left out because its path could not be read

  std::string_view text(TextRef ref) const { return {texts_.data() + ref.offset, ref.length}; }
  std::string_view rel_path(const StoredEntry& row) const { return text(row.rel_path); }
  std::optional<std::string> blake3(const StoredEntry& row) const {
    if (!row.has_blake3) return std::nullopt;
    return std::string(text(row.blake3));
  }

  // Used while reading.
  TextRef add_text(std::string_view text);
  void reserve_texts(std::size_t bytes) { texts_.reserve(bytes); }

 private:
  std::string texts_;
};

// Reads the volume's rows (the connection lock held). Rows with an unreadable column are kept
// with readable = false; a row whose path cannot be read makes the snapshot incomplete. A
// statement that cannot be prepared or bound is the database's error.
base::Result<VolumeEntriesSnapshot> read_volume_entries(db::Connection& connection,
                                                        std::string_view volume_id);

// What becomes of stored rows the scan did not list.
enum class UnlistedRows {
  remove,  // the scan saw the whole tree: they are gone
  keep,    // the scan stopped early: they may still be there
};

// Inside the caller's transaction, before any other write of it: afterwards `entries` and
// `entries_fts` hold `rows` for the volume (has_ai_md and has_par2 0), plus, with
// UnlistedRows::keep, the stored rows the scan did not list. Rows equal to the stored ones are
// left as they are, so a rescan of an unchanged tree writes next to nothing; the stored rows
// are those of the transaction, whatever was written since the scan began. `rows` must not
// repeat a relative path.
base::Result<void> replace_volume_entries(db::Connection& connection, std::string_view volume_id,
                                          std::span<const ScannedRow> rows,
                                          UnlistedRows unlisted = UnlistedRows::remove);

// An order-independent summary of a set of paths: their number and two sums of independent
// hashes. Two equal summaries mean the same paths, short of a coincidence of two 64-bit sums.
struct PathSummary {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t other_sum = 0;
  bool damaged = false;  // a path was not text

  void add(std::string_view path) {
    ++count;
    sum += std::hash<std::string_view>{}(path);
    std::uint64_t fnv = 14695981039346656037ull;
    for (unsigned char c : path) fnv = (fnv ^ c) * 1099511628211ull;
    other_sum += fnv;
  }
  bool same_paths(const PathSummary& other) const {
    return !damaged && !other.damaged && count == other.count && sum == other.sum &&
           other_sum == other.other_sum;
  }
};

// Whether a volume's stored paths can all be read and its full-text rows are exactly one per
// stored path: what a write must know before it starts. One pass over each.
struct VolumePaths {
  bool damaged = false;           // some stored path is not text
  bool fts_in_step = false;       // one full-text row per stored path (never when damaged)
  std::int64_t stored_count = 0;  // stored rows whose path is text
};
// `stored_paths`: the summary of the stored paths when the caller read them all already.
base::Result<VolumePaths> check_volume_paths(db::Connection& connection, std::string_view volume_id,
                                             const PathSummary* stored_paths = nullptr);

// The matching a scan's walk did, handed to its write: the matcher that gave the walk's
// verdicts (it must outlive the writer) and check_volume_paths made while nothing had been
// written since the matcher began.
struct WalkedMatch {
  const StoredRowMatcher* matcher = nullptr;
  std::optional<VolumePaths> paths;  // unknown: the write checks them itself
  // The rows the walk found no stored row for: when there are many, the write puts new rows
  // into `entries` in bulk. A count only steers how the rows are written, not what.
  std::int64_t new_rows = 0;
  // The search tables built beside the catalog from the walk's rows, when the walk started a
  // build: the write copies them in when they hold exactly its new rows.
  SearchTablesBuild* search_tables = nullptr;
  // Where the matcher's mark moved by the caller's own change of the connection's settings
  // that wrote no row (a switch of journal mode rewrites the database's header, which the
  // counters see as a change): the verdicts hold at this mark instead.
  std::optional<CatalogChangeMark> moved_mark;
};

// The same write in batches, so that a scan need not hold all its rows at once, and its memory
// is bounded by a batch, not by the volume: begin (inside the caller's transaction, before any
// other write of it), add the rows in walk order (each relative path once over all batches),
// then finish, which puts the new rows in (they wait in the connection's temporary database
// until then) and removes (UnlistedRows::remove) the stored rows no batch listed. A scan
// whose walk matched its rows already passes the mark its matching began at (`walked`) and each
// row's verdict: when nothing was written since, the write takes the verdicts instead of
// matching the rows again.
class VolumeEntriesWriter {
 public:
  static base::Result<VolumeEntriesWriter> begin(
      db::Connection& connection, std::string_view volume_id,
      UnlistedRows unlisted = UnlistedRows::remove,
      const std::optional<CatalogChangeMark>& walked = std::nullopt);
  // The same for a scan whose walk matched its rows: while nothing was written since its
  // matcher began, the write takes the walk's verdicts and its check of the paths, and knows
  // from the matcher which stored rows the walk found.
  static base::Result<VolumeEntriesWriter> begin(db::Connection& connection,
                                                 std::string_view volume_id, UnlistedRows unlisted,
                                                 const WalkedMatch& walked);
  base::Result<void> add(std::span<const ScannedRow> rows,
                         std::span<const StoredVerdict> verdicts = {});
  base::Result<void> finish();

  // Whether add must be given every row. When not (the walk's verdicts hold and the full-text
  // rows are in step), rows whose verdict is `same` may be left out: nothing is written for
  // them.
  bool needs_unchanged_rows() const;

  VolumeEntriesWriter(VolumeEntriesWriter&&) noexcept;
  VolumeEntriesWriter& operator=(VolumeEntriesWriter&&) noexcept;
  ~VolumeEntriesWriter();

 private:
  struct State;
  explicit VolumeEntriesWriter(std::unique_ptr<State> state);
  static base::Result<VolumeEntriesWriter> begin_after(db::Connection& connection,
                                                       std::string_view volume_id,
                                                       UnlistedRows unlisted,
                                                       const std::optional<CatalogChangeMark>& mark,
                                                       const WalkedMatch* walked);
  std::unique_ptr<State> state_;
};

// Hashes files with hash_file_blake3 on worker threads, in the background from construction;
// result(k) waits for file k. Failures are kept as empty results.
class HashPool {
 public:
  explicit HashPool(std::vector<std::string> paths);
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // The hash of file k (nothing when it could not be hashed), once it is ready.
  std::optional<std::string> result(std::size_t k);

 private:
  void work();

  std::vector<std::string> paths_;
  std::vector<std::optional<std::string>> results_;
  // Which results are ready. A mutex and a condition variable, not std::atomic::wait: the
  // latter's futex wait in libstdc++ 12 can miss a notification and sleep for ever.
  std::mutex done_mutex_;
  std::condition_variable done_changed_;
  std::vector<char> done_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> workers_;
};

}  // namespace varmello::vault
