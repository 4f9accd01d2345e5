#include "vault/catalog/local_scan.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "vault/catalog/catalog_rows.h"
#include "vault/catalog/catalog_text.h"
#include "vault/catalog/scan_bounds.h"
#include "vault/catalog/search_tables_build.h"
#include "vault/catalog/stored_rows.h"
#include "vault/catalog/tree_walk.h"
#include "vault/db/background_checkpoint.h"
#include "vault/db/journal_commit.h"
#include "vault/db/record_rows.h"
#include "vault/db/synced_commit.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVolumeIdPrefix = "VL-VOL-";
constexpr std::string_view kFallbackVolumeLabel = "Local Volume";

// Names the local scan leaves out at every depth, with everything below them.
constexpr std::array<std::string_view, 5> kExcludedNames = {".git", "target", ".DS_Store",
                                                            "node_modules", kVolumeMarkerFileName};

bool is_excluded_name(std::string_view name) {
  return std::find(kExcludedNames.begin(), kExcludedNames.end(), name) != kExcludedNames.end();
}

// A marker the scan writes holds a few hundred bytes; a larger file under its name is none of its.
constexpr std::size_t kMaxVolumeMarkerBytes = 64 * 1024;

// The marker file's text when it is a regular file (a link to one too) of at most
// kMaxVolumeMarkerBytes. A pipe under its name is never opened (the open would wait for a writer
// for ever and wake the program at its other end), nor a device (a link to /dev/zero would be read
// without end); the open does not wait either, should a pipe take the file's place meanwhile.
std::optional<std::string> read_marker_text(const fs::path& path) {
  auto named = base::sys::stat(path);
  if (!named || !S_ISREG(named->st_mode)) return std::nullopt;
  auto fd = base::sys::open(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  auto opened = base::sys::fstat(fd->get());
  if (!opened || !S_ISREG(opened->st_mode)) return std::nullopt;
  auto text = base::sys::read_to_end(fd->get(), kMaxVolumeMarkerBytes + 1);
  if (!text || text->size() > kMaxVolumeMarkerBytes) return std::nullopt;
  return std::move(*text);
}

// The marker's id and label when the marker file at `root` counts.
std::optional<VolumeMarker> read_marker(const fs::path& root) {
  auto text = read_marker_text(root / kVolumeMarkerFileName);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  auto marker = base::json::from_json<VolumeMarker>(*text);
  if (!marker || base::trim_white_space(marker->volume_id).empty()) return std::nullopt;
  return std::move(*marker);
}

struct VolumeIdentity {
  std::string volume_id;
  std::string marker_label;
};

// What the catalog already holds under a marker's volume id.
struct MarkedVolumeRecord {
  bool names_drive = false;
  std::optional<std::string> mount_path;
};

base::Result<MarkedVolumeRecord> read_marked_volume(VaultManager& vault,
                                                    std::string_view volume_id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  MarkedVolumeRecord record;
  record.names_drive =
      TRY(connection.query_int64("SELECT COUNT(*) FROM drives WHERE id = ?1", volume_id)) != 0;
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM volumes WHERE id = ?1", volume_id)) != 0) {
    record.mount_path =
        TRY(connection.query_text("SELECT mount_path FROM volumes WHERE id = ?1", volume_id));
  }
  return record;
}

// Whether the marker at `root` is this folder's own. A marker is a file anyone can copy or
// write: it does not count when its id is a registered drive's (a drive's files are catalogued
// under the drive's id by the drive scan alone), nor when the volume recorded under its id still
// lies at another folder that holds the very same marker, so that the folder here is a copy of
// that volume (a backup taken with the marker). Such a marker would have this folder's scan
// replace the other volume's catalogued files. A volume moved or remounted elsewhere (its old
// folder gone or without the marker) and one folder reached by two paths (the same marker
// file) keep their id. The file-system checks run after the database lock is let go.
bool marker_is_own(VaultManager& vault, const fs::path& root, const VolumeMarker& marker) {
  auto recorded = read_marked_volume(vault, marker.volume_id);
  if (!recorded) return true;  // the scan's own write meets the same database and says so
  if (recorded->names_drive) return false;
  if (!recorded->mount_path || recorded->mount_path->empty()) return true;
  std::error_code error;
  const fs::path other = fs::canonical(fs::path(*recorded->mount_path), error);
  if (error || other == root) return true;
  auto there = read_marker(other);
  if (!there || there->volume_id != marker.volume_id) return true;
  auto here_file = base::sys::stat(root / kVolumeMarkerFileName);
  auto there_file = base::sys::stat(other / kVolumeMarkerFileName);
  return here_file && there_file && here_file->st_dev == there_file->st_dev &&
         here_file->st_ino == there_file->st_ino;
}

VolumeIdentity find_or_make_identity(VaultManager& vault, const fs::path& root,
                                     const std::optional<std::string>& label) {
  if (auto marker = read_marker(root); marker && marker_is_own(vault, root, *marker)) {
    return {marker->volume_id, marker->label};
  }
  VolumeMarker marker;
  marker.volume_id = new_volume_id();
  if (!is_blank(label)) {
    marker.label = *label;
  } else if (const std::string name = root.filename().native();
             !name.empty() && base::is_valid_utf8(name)) {
    marker.label = name;
  } else {
    marker.label = std::string(kFallbackVolumeLabel);
  }
  marker.created_at_ms = vault.now_ms();
  if (!base::write_file_atomic(root / kVolumeMarkerFileName, base::json::to_json_pretty(marker))) {
    return {volume_id_for_path(base::path_to_text(root)), std::move(marker.label)};
  }
  return {std::move(marker.volume_id), std::move(marker.label)};
}

// One batch of the walk's rows, with the full path of each.
struct LocalWalk {
  std::vector<ScannedRow> rows;
  // The path each row's content is hashed from; empty for a folder and for a link whose target
  // the scan may not read.
  std::vector<std::string> paths;
};

// A scan's rows in walk order between the walk and the write, so that the scan holds one batch
// of them at a time, however large the tree: an unnamed temporary file (gone when closed). Each
// batch goes in as one block, its header saying how many of its rows need a write (new or
// changed), so that the write can pass over a batch with none.
class RowSpill {
 public:
  struct Batch {
    std::uint64_t bytes = 0;  // of the rows after the header
    std::uint64_t rows = 0;
    std::uint64_t writes = 0;  // rows new or changed since the stored ones
  };

  static base::Result<RowSpill> create() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return base::Error::io("Could not create a temporary file for the scan");
    return RowSpill(file);
  }

  base::Result<void> append(const std::vector<ScannedRow>& rows,
                            const std::vector<StoredVerdict>& verdicts) {
    buffer_.clear();
    Batch batch;
    batch.rows = rows.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ScannedRow& row = rows[i];
      if (verdicts[i].row_id == 0 || !verdicts[i].same) ++batch.writes;
      if (verdicts[i].row_id == 0) ++new_rows_;
      put_number(static_cast<std::uint64_t>(verdicts[i].row_id));
      put_number(verdicts[i].same ? 1 : 0);
      put_text(row.rel_path);
      put_text(row.name);
      put_text(row.extension);
      put_number(row.blake3 ? 1 : 0);
      if (row.blake3) put_text(*row.blake3);
      put_number(row.size);
      put_number(row.modified_ms);
      put_number(row.is_dir ? 1 : 0);
    }
    batch.bytes = buffer_.size();
    const bool written =
        std::fwrite(&batch, sizeof batch, 1, file_.get()) == 1 &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) == buffer_.size();
    if (!written) return base::Error::io("Could not write the scan's rows");
    batches_ += 1;
    writes_ += static_cast<std::int64_t>(batch.writes);
    return base::ok();
  }

  std::size_t batches() const { return batches_; }
  // Rows new or changed since the stored ones, over every batch.
  std::int64_t writes() const { return writes_; }
  // Rows the walk found no stored row for.
  std::int64_t new_rows() const { return new_rows_; }

  // Back to the first batch, for reading.
  base::Result<void> rewind() {
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
      return base::Error::io("Could not read the scan's rows back");
    }
    return base::ok();
  }

  // The header of the next batch.
  base::Result<Batch> next() {
    Batch batch;
    if (std::fread(&batch, sizeof batch, 1, file_.get()) != 1) {
      return base::Error::io("Could not read the scan's rows back");
    }
    return batch;
  }

  // The batch's rows after its header, with what the walk found stored for each.
  base::Result<void> read(const Batch& batch, std::vector<ScannedRow>& rows,
                          std::vector<StoredVerdict>& verdicts) {
    buffer_.resize(static_cast<std::size_t>(batch.bytes));
    if (std::fread(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size()) {
      return base::Error::io("Could not read the scan's rows back");
    }
    at_ = 0;
    const auto count = static_cast<std::size_t>(batch.rows);
    rows.assign(count, ScannedRow{});
    verdicts.assign(count, StoredVerdict{});
    for (std::size_t i = 0; i < count; ++i) {
      ScannedRow& row = rows[i];
      std::uint64_t stored_row = 0, same = 0;
      bool ok = get_number(stored_row) && get_number(same);
      verdicts[i] = {static_cast<std::int64_t>(stored_row), same != 0};
      ok = ok && get_text(row.rel_path) && get_text(row.name) && get_text(row.extension);
      std::uint64_t has_hash = 0, is_dir = 0;
      ok = ok && get_number(has_hash);
      if (ok && has_hash != 0) ok = get_text(row.blake3.emplace());
      ok = ok && get_number(row.size) && get_number(row.modified_ms) && get_number(is_dir);
      if (!ok) return base::Error::io("Could not read the scan's rows back");
      row.is_dir = is_dir != 0;
    }
    return base::ok();
  }

  // Passes over the batch's rows after its header.
  base::Result<void> skip(const Batch& batch) {
    if (std::fseek(file_.get(), static_cast<long>(batch.bytes), SEEK_CUR) != 0) {
      return base::Error::io("Could not read the scan's rows back");
    }
    return base::ok();
  }

 private:
  explicit RowSpill(std::FILE* file) : file_(file, std::fclose) {}

  void put_number(std::uint64_t value) {
    buffer_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put_text(const std::string& text) {
    put_number(text.size());
    buffer_.append(text);
  }
  bool get_number(std::uint64_t& value) {
    if (buffer_.size() - at_ < sizeof value) return false;
    std::memcpy(&value, buffer_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool get_text(std::string& text) {
    std::uint64_t size = 0;
    if (!get_number(size) || size > buffer_.size() - at_) return false;
    text.assign(buffer_.data() + at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::size_t batches_ = 0;
  std::int64_t writes_ = 0;
  std::int64_t new_rows_ = 0;
  std::string buffer_;  // one batch, as written or read
  std::size_t at_ = 0;  // read position in buffer_
};

// Rows go from the walk through the hashing to the spill this many at a time (a multiple of
// the row write's insert batch).
constexpr std::size_t kScanBatch = 2048;

// A write of at least this many new or changed rows (a first scan, or a rescan that found much
// changed) commits without SQLite's checkpoint inside the commit, which for a log over its limit
// (1,000 pages) synced the log, copied it into the database and synced that before the commit
// returned: 0.55-0.74 s of a 0.65-0.74 s commit of 100,000 new rows.
constexpr std::int64_t kLargeCommitRows = 4096;

// Every this many batches the scan hands the memory its threads have freed back to the system:
// the hashing threads of each batch and the walk's threads allocate from malloc arenas of their
// own, where what they free stays resident (about 70 MB over a scan of a million small files).
constexpr std::size_t kTrimEveryBatches = 16;

// One batch of the walk while its files are hashed: the walk goes on to the next batch
// meanwhile, so that the hashing threads have the next batch's files before the last of this
// one's are done.
struct HashingBatch {
  LocalWalk walk;
  std::vector<std::optional<StoredRow>> matches;
  std::vector<std::size_t> rows_to_hash;  // rows whose file the pool hashes, in its order
  std::unique_ptr<HashPool> pool;
};

// Takes the stored hash of every file whose path, size and time are unchanged, and starts
// hashing the others on several threads.
HashingBatch start_hashing(LocalWalk walk, std::vector<std::optional<StoredRow>> matches) {
  HashingBatch batch{std::move(walk), std::move(matches), {}, nullptr};
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < batch.walk.rows.size(); ++i) {
    ScannedRow& row = batch.walk.rows[i];
    if (row.is_dir || batch.walk.paths[i].empty()) continue;
    const std::optional<StoredRow>& stored = batch.matches[i];
    if (stored && reusable_hash(*stored, row)) {
      row.blake3 = stored->blake3;
    } else {
      paths.push_back(std::move(batch.walk.paths[i]));
      batch.rows_to_hash.push_back(i);
    }
  }
  if (!paths.empty()) batch.pool = std::make_unique<HashPool>(std::move(paths));
  return batch;
}

// Waits for the batch's hashes. Returns the number of files hashed.
std::uint64_t finish_hashing(HashingBatch& batch) {
  std::uint64_t hashed = 0;
  for (std::size_t k = 0; k < batch.rows_to_hash.size(); ++k) {
    if (auto hash = batch.pool->result(k)) {
      batch.walk.rows[batch.rows_to_hash[k]].blake3 = std::move(hash);
      ++hashed;
    }
  }
  batch.pool.reset();
  return hashed;
}

// The stored rows of the scanned volume, matched batch by batch as the walk goes, the database
// lock taken for each batch alone. The matching begins on a thread of its own while the walk
// starts; a small volume is read whole there, the walk matching each batch as soon as the rows
// it needs are read. The same thread then checks the volume's paths for the write while the
// walk goes on.
class WalkMatcher {
 public:
  WalkMatcher(VaultManager& vault, std::string volume_id)
      : vault_(vault), volume_id_(std::move(volume_id)), starter_([this] { begin(); }) {}

  base::Result<std::vector<std::optional<StoredRow>>> match(std::span<const ScannedRow> rows) {
    {
      std::unique_lock lock(ready_mutex_);
      ready_changed_.wait(lock, [&] { return ready_; });
    }
    if (!matcher_) return *failure_;
    // A volume read whole is matched as its chunks come in, without the database.
    if (matcher_->reads_whole()) return matcher_->match_read_whole(rows);
    DatabaseLock lock = TRY(vault_.lock_database(DatabaseUser::storage_module));
    return matcher_->match(lock.connection(), rows);
  }

  // Whether `entries` held no row when the matching began (a first scan of a new catalog).
  bool catalog_was_empty() {
    {
      std::unique_lock lock(ready_mutex_);
      ready_changed_.wait(lock, [&] { return ready_; });
    }
    return matcher_ && matcher_->last_row_id() == 0;
  }

  // The matching for the write, when it began.
  std::optional<WalkedMatch> walked() {
    if (starter_.joinable()) starter_.join();
    if (!matcher_) return std::nullopt;
    return WalkedMatch{&*matcher_, paths_};
  }

 private:
  void set_ready() {
    {
      std::lock_guard lock(ready_mutex_);
      ready_ = true;
    }
    ready_changed_.notify_all();
  }

  void begin() {
    CatalogChangeMark mark;
    std::optional<PathSummary> stored_paths;
    {
      auto lock = vault_.lock_database(DatabaseUser::storage_module);
      auto matcher = lock ? StoredRowMatcher::start(lock->connection(), volume_id_)
                          : base::Result<StoredRowMatcher>(lock.error());
      if (!matcher) {
        failure_ = matcher.error();
        set_ready();
        return;
      }
      mark = matcher->mark();
      matcher_ = std::move(*matcher);
      set_ready();
      // A failure here reaches the walk through the matching.
      if (!matcher_->read_whole(lock->connection())) return;
      stored_paths = matcher_->stored_paths();
    }
    // The check counts only when nothing was written since the matching began; otherwise (or
    // when it fails) the write checks the paths itself.
    auto lock = vault_.lock_database(DatabaseUser::storage_module);
    if (!lock) return;
    const auto now = catalog_change_mark(lock->connection());
    if (!now || *now != mark) return;
    auto paths =
        check_volume_paths(lock->connection(), volume_id_, stored_paths ? &*stored_paths : nullptr);
    if (paths) paths_ = *paths;
  }

  VaultManager& vault_;
  std::string volume_id_;
  std::optional<StoredRowMatcher> matcher_;
  std::optional<VolumePaths> paths_;
  std::optional<base::Error> failure_;
  // matcher_ or failure_ is set. A mutex and a condition variable, not std::latch: its futex
  // wait in libstdc++ 12 can miss the count-down and sleep for ever.
  std::mutex ready_mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
  std::jthread starter_;  // last: it starts once the members above exist
};

base::Result<void> write_local_volume(VaultManager& vault, std::string_view volume_id,
                                      std::string_view label, std::string_view mount_path,
                                      std::uint64_t last_seen_ms, bool is_cloud, RowSpill& spill,
                                      std::optional<WalkedMatch> walked,
                                      SearchTablesBuild* search_tables) {
  TRY(spill.rewind());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // A large write goes straight into the database through a rollback journal when the catalog
  // is the connection's alone (journal_commit.h); otherwise its commit syncs the log and the
  // copy into the database follows in the background (synced_commit.h). Either way it is on
  // disk when the scan answers, as when the checkpoint inside its commit had synced the log.
  std::optional<db::JournalCommitScope> journal;
  std::optional<db::SyncedCommitScope> synced;
  if (spill.writes() >= kLargeCommitRows) {
    const auto before = catalog_change_mark(connection);
    journal.emplace(connection);
    if (!journal->active()) synced.emplace(connection);
    // Nothing was written between the walk's matching and the switch to the rollback journal
    // (which took the database to itself): the verdicts still hold after it.
    if (journal->active() && walked && walked->matcher != nullptr && before &&
        *before == walked->matcher->mark()) {
      if (auto after = catalog_change_mark(connection)) walked->moved_mark = *after;
    }
  }
  // The build's files, attached while the write copies from them, let go once the transaction
  // below has ended either way.
  struct Detach {
    SearchTablesBuild* build;
    db::Connection& connection;
    ~Detach() {
      if (build != nullptr) build->detach(connection);
    }
  } detach{search_tables, connection};
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // The rows first: the writer compares them with the stored rows as this transaction sees them.
  // Without the walk's matching the write matches the rows itself; the count of new rows still
  // tells it how to write them.
  if (!walked) walked.emplace();
  walked->new_rows = spill.new_rows();
  walked->search_tables = search_tables;
  VolumeEntriesWriter writer =
      TRY(VolumeEntriesWriter::begin(connection, volume_id, UnlistedRows::remove, *walked));
  std::vector<ScannedRow> rows;
  std::vector<StoredVerdict> verdicts;
  // A batch the walk found wholly unchanged is not read back while its verdicts hold.
  const bool every_row = writer.needs_unchanged_rows();
  for (std::size_t k = 0; k < spill.batches(); ++k) {
    const RowSpill::Batch batch = TRY(spill.next());
    if (batch.writes == 0 && !every_row) {
      TRY(spill.skip(batch));
      continue;
    }
    TRY(spill.read(batch, rows, verdicts));
    TRY(writer.add(rows, verdicts));
  }
  TRY(writer.finish());
  CatalogVolumeDto volume;
  volume.id = std::string(volume_id);
  volume.label = std::string(label);
  volume.mount_path = std::string(mount_path);
  volume.last_seen_ms = last_seen_ms;
  volume.is_cloud = is_cloud;
  TRY(db::execute_record(
      connection,
      "INSERT INTO volumes (id, label, mount_path, fs_type, total_bytes, available_bytes, "
      "last_seen_ms, is_cloud) VALUES (:id, :label, :mount_path, 'local', 0, 0, :last_seen_ms, "
      ":is_cloud) ON CONFLICT(id) DO UPDATE SET label = excluded.label, mount_path = "
      "excluded.mount_path, last_seen_ms = excluded.last_seen_ms, is_cloud = excluded.is_cloud",
      volume));
  TRY(transaction.commit());
  if (synced && synced->active()) {
    if (db::BackgroundCheckpoint* checkpoint = vault.shared_state().checkpoint.get()) {
      checkpoint->request();
    }
  }
  return base::ok();
}

}  // namespace

std::string new_volume_id() {
  const std::string hex = base::new_prefixed_id("");
  return std::string(kVolumeIdPrefix) + base::ascii_uppercase(std::string_view(hex).substr(0, 12));
}

std::string volume_id_for_path(std::string_view root_text) {
  const std::string hex = crypto::to_hex(crypto::blake3(root_text));
  return std::string(kVolumeIdPrefix) + base::ascii_uppercase(std::string_view(hex).substr(0, 12));
}

base::Result<ScanSummaryDto> scan_local_path(VaultManager& vault, std::string_view path,
                                             const std::optional<std::string>& label,
                                             bool is_cloud) {
  return scan_local_path(vault, path, label, is_cloud, ScanWalls{});
}

base::Result<ScanSummaryDto> scan_local_path(VaultManager& vault, std::string_view path,
                                             const std::optional<std::string>& label, bool is_cloud,
                                             const ScanWalls& walls) {
  const fs::path given(path);
  auto status = base::sys::stat(given);
  if (!status || !S_ISDIR(status->st_mode)) {
    return base::Error::invalid("Scan root does not exist or is not a directory: " +
                                std::string(path));
  }
  std::error_code error;
  fs::path root = fs::canonical(given, error);
  if (error) root = given;
  const ScanBounds bounds(root, walls, vault.vault_dir());
  // Checked before the marker is written: nothing goes into the service's own folders either.
  if (bounds.root_refused()) {
    return base::Error::permission(std::string(kRefusedScanRootMessage) + std::string(path));
  }

  VolumeIdentity identity = find_or_make_identity(vault, root, label);
  ScanSummaryDto summary;
  summary.volume_id = identity.volume_id;
  summary.label = is_blank(label) ? identity.marker_label : *label;
  const std::string mount_path = base::path_to_text(root);
  const std::uint64_t last_seen_ms = vault.now_ms();

  // Each batch of the walk's rows is matched with the stored rows (read a window at a time),
  // its changed files hashed, and the batch put aside for the write, which runs at the end in
  // one transaction.
  WalkMatcher stored(vault, summary.volume_id);
  RowSpill spill = TRY(RowSpill::create());
  std::optional<base::Error> failure;
  LocalWalk batch;
  // The batch before `batch`, still being hashed.
  std::optional<HashingBatch> hashing;
  std::size_t batches_done = 0;
  // The search tables built beside the catalog as the walk goes, once the tree has a full batch
  // of rows and the catalog is empty.
  std::unique_ptr<SearchTablesBuild> search_tables;
  bool search_tables_tried = false;
  // Puts the hashed batch aside with its verdicts.
  const auto finish = [&] {
    if (!hashing) return;
    summary.hashed_files += finish_hashing(*hashing);
    const std::vector<ScannedRow>& rows = hashing->walk.rows;
    std::vector<StoredVerdict> verdicts(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (const auto& match = hashing->matches[i]) {
        verdicts[i] = {match->row_id, same_stored_row(*match, rows[i])};
      }
    }
    if (auto appended = spill.append(rows, verdicts); !appended && !failure) {
      failure = appended.error();
    }
    hashing.reset();
    if (++batches_done % kTrimEveryBatches == 0) malloc_trim(0);
  };
  // Matches the batch and starts its hashing, then finishes the one before.
  const auto process = [&] {
    if (batch.rows.empty() || failure) return;
    // Only a catalog that was empty is worth the database lock here: for any other the
    // matching may hold it while it reads the volume.
    if (!search_tables_tried && batch.rows.size() >= kScanBatch) {
      search_tables_tried = true;
      if (stored.catalog_was_empty()) {
        if (auto lock = vault.lock_database(DatabaseUser::storage_module)) {
          auto started = SearchTablesBuild::start(lock->connection(), summary.volume_id);
          if (!started) {
            failure = started.error();
            return;
          }
          search_tables = std::move(*started);
        }
      }
    }
    // In the order the write takes the rows: the spill's.
    if (search_tables) search_tables->add(batch.rows);
    auto matches = stored.match(batch.rows);
    if (!matches) {
      failure = matches.error();
      return;
    }
    HashingBatch next = start_hashing(std::move(batch), std::move(*matches));
    finish();
    hashing = std::move(next);
    batch = LocalWalk{};
  };
  if (!is_excluded_name(base::lossy_utf8(root.filename().native()))) {
    RelPathDeduplicator deduplicator;
    WalkOptions options;
    options.excluded = [&bounds](const WalkedEntry& entry) {
      return is_excluded_name(entry.name) || (entry.is_dir() && bounds.folder_refused(entry));
    };
    // The walk's threads list no further ahead than a few batches while one is hashed.
    options.read_ahead_entries = 4 * kScanBatch;
    walk_catalog_tree(
        root,
        [&](const WalkedEntry& entry) {
          if (!deduplicator.first_time(entry)) return WalkAction::keep;
          ScannedRow row;
          row.rel_path = entry.rel_path;
          row.name = entry.name;
          row.is_dir = entry.is_dir();
          row.modified_ms = modified_ms_of(entry.status);
          if (!row.is_dir) {
            row.size = static_cast<std::uint64_t>(entry.status.st_size);
            row.extension = extension_of(row.name);
            summary.total_bytes += row.size;
            ++summary.scanned_files;
          }
          batch.paths.push_back(row.is_dir ? std::string()
                                           : bounds.content_path(entry).value_or(std::string()));
          batch.rows.push_back(std::move(row));
          if (batch.rows.size() >= kScanBatch) process();
          return failure ? WalkAction::stop : WalkAction::keep;
        },
        options);
  }
  process();
  finish();
  if (search_tables) search_tables->end_rows();
  if (failure) return std::move(*failure);
  TRY(write_local_volume(vault, summary.volume_id, summary.label, mount_path, last_seen_ms,
                         is_cloud, spill, stored.walked(), search_tables.get()));
  return summary;
}

base::Result<std::vector<CatalogVolumeDto>> list_volumes(VaultManager& vault) {
  std::vector<CatalogVolumeDto> volumes;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    volumes = TRY(db::query_records<CatalogVolumeDto>(
        lock.connection(),
        "SELECT v.id, v.label, v.mount_path, v.fs_type, v.total_bytes, v.available_bytes, "
        "v.last_seen_ms, v.is_cloud, (SELECT COUNT(*) FROM entries e WHERE e.volume_id = v.id "
        "AND e.is_dir = 0) AS file_count FROM volumes v ORDER BY v.last_seen_ms DESC, v.rowid DESC"));
  }
  // The mount paths are checked after the lock is released: a slow or hung mount must not hold
  // up every other user of the database.
  for (CatalogVolumeDto& volume : volumes) {
    std::error_code error;
    volume.is_online = fs::exists(fs::path(volume.mount_path), error);
  }
  return volumes;
}

}  // namespace varmello::vault
