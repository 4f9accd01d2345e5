#pragma once
// The catalog rows of one volume as both scans handle them: the row a scan found, what the
// catalog held before, the write that makes `entries` and `entries_fts` hold exactly a scan's
// rows, and the pool that hashes a scan's files on several threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Every stored row of one volume, with an index by path. A rescan of a large tree waits for
// this read, so it allocates next to nothing per row: the texts share one pool and the index is
// a flat table of row numbers.
class VolumeEntriesSnapshot {
 public:
  std::vector<StoredEntry> rows;
  bool complete = true;  // no row was left out because its path could not be read
  CatalogChangeMark mark;

  std::string_view text(TextRef ref) const { return {texts_.data() + ref.offset, ref.length}; }
  std::string_view rel_path(const StoredEntry& row) const { return text(row.rel_path); }
  std::optional<std::string> blake3(const StoredEntry& row) const {
    if (!row.has_blake3) return std::nullopt;
    return std::string(text(row.blake3));
  }
  const StoredEntry* find(std::string_view rel_path) const;

  // Used while reading.
  TextRef add_text(std::string_view text);
  void reserve_texts(std::size_t bytes) { texts_.reserve(bytes); }
  void build_index();

 private:
  static constexpr std::uint32_t kEmptySlot = UINT32_MAX;
  std::string texts_;
  std::vector<std::uint32_t> slots_;  // open addressing, a power of two long
};

// Reads the volume's rows (the connection lock held). Rows with an unreadable column are kept
// with readable = false; a row whose path cannot be read makes the snapshot incomplete. A
// statement that cannot be prepared or bound is the database's error.
base::Result<VolumeEntriesSnapshot> read_volume_entries(db::Connection& connection,
                                                        std::string_view volume_id);

// For each scanned row, the stored row of the same path (or null).
std::vector<const StoredEntry*> match_stored_rows(std::span<const ScannedRow> rows,
                                                  const VolumeEntriesSnapshot& snapshot);

// What becomes of stored rows the scan did not list.
enum class UnlistedRows {
  remove,  // the scan saw the whole tree: they are gone
  keep,    // the scan stopped early: they may still be there
};

// Inside the caller's transaction, before any other write of it: afterwards `entries` and
// `entries_fts` hold `rows` for the volume (has_ai_md and has_par2 0), plus, with
// UnlistedRows::keep, the stored rows the scan did not list. Rows equal to the stored ones are
// left as they are, so a rescan of an unchanged tree writes next to nothing. `before` (with its
// `matches`, when given) is what the scan read earlier; it is trusted only when nothing was
// written since, and read again otherwise. `rows` must not repeat a relative path.
base::Result<void> replace_volume_entries(db::Connection& connection, std::string_view volume_id,
                                          std::span<const ScannedRow> rows,
                                          const VolumeEntriesSnapshot& before,
                                          UnlistedRows unlisted = UnlistedRows::remove,
                                          const std::vector<const StoredEntry*>* matches = nullptr);

// The same write in batches, so that a scan need not hold all its rows at once: begin (inside
// the caller's transaction, before any other write of it), add the rows in walk order (each
// relative path once over all batches; `matches`, when given, are the batch's stored rows in
// `before`), then finish, which removes (UnlistedRows::remove) the stored rows no batch listed.
class VolumeEntriesWriter {
 public:
  static base::Result<VolumeEntriesWriter> begin(db::Connection& connection,
                                                 std::string_view volume_id,
                                                 const VolumeEntriesSnapshot& before,
                                                 UnlistedRows unlisted = UnlistedRows::remove);
  base::Result<void> add(std::span<const ScannedRow> rows,
                         const std::vector<const StoredEntry*>* matches = nullptr);
  base::Result<void> finish();

  VolumeEntriesWriter(VolumeEntriesWriter&&) noexcept;
  VolumeEntriesWriter& operator=(VolumeEntriesWriter&&) noexcept;
  ~VolumeEntriesWriter();

 private:
  struct State;
  explicit VolumeEntriesWriter(std::unique_ptr<State> state);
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
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> workers_;
};

}  // namespace varmello::vault
