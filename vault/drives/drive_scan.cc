/*
 * Scans one drive: checks that its mount path is reachable, walks the tree, hashes the files that
 * need it, then compares the result with the stored catalog and writes everything in one
 * transaction. A DriveScan object serves a single call: run() wraps run_steps(), which calls
 * walk(), hash() and write() in that order, and each step reads what the earlier ones left in the
 * members. The rows gathered in walked_ get their hashes in hash() and are moved out in write(),
 * so nothing may read them afterwards. The database lock is taken only inside the short steps that
 * read or write rows, so it is free during the walk, the hashing and the progress callback.
 */
#include "vault/drives/drive_scan.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/log.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vault/catalog/catalog_text.h"
#include "vault/catalog/tree_walk.h"
#include "vault/db/record_rows.h"
#include "vault/drives/change_classification.h"
#include "vault/drives/drive_registry.h"
#include "vault/drives/drive_summaries.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// What a scan reads of its drive's row: where it was last mounted and the name it shows.
struct DriveScanTarget {
  std::string last_mount_path;
  std::string label;
  // Matters only when the scan uses the recorded mount path: another_drive_mounted_at() compares
  // it with the disks attached now.
  std::string hardware_fingerprint;
};
VARMELLO_RECORD(DriveScanTarget, JREQ(last_mount_path), JREQ(label), JREQ(hardware_fingerprint));

constexpr auto kReportInterval = std::chrono::milliseconds(150);
// A count that is a multiple of this is reported even when kReportInterval has not passed: kept
// entries 250, 500 and so on.
constexpr std::size_t kWalkReportEvery = 250;
constexpr std::size_t kHashReportEvery = 100;

// Names left out at every depth, the root included, with everything below them.
constexpr std::array<std::string_view, 14> kExcludedNames = {".git",
                                                             ".venv",
                                                             "target",
                                                             ".Trash",
                                                             ".cache",
                                                             "Caches",
                                                             ".DS_Store",
                                                             "DerivedData",
                                                             "__pycache__",
                                                             "node_modules",
                                                             "$RECYCLE.BIN",
                                                             ".quendrial-drive.json",
                                                             ".varmello-volume.json",
                                                             "System Volume Information"};

// Folders below the root left out by their full path.
constexpr std::array<std::string_view, 11> kExcludedFolders = {"/dev",
                                                               "/sys",
                                                               "/proc",
                                                               "/cores",
                                                               "/System",
                                                               "/Library",
                                                               "/Volumes",
                                                               "/private",
                                                               "/Applications",
                                                               "/storage/emulated/0/Android/obb",
                                                               "/storage/emulated/0/Android/data"};

// The match is exact and case-sensitive, and it holds for files as well as folders: "target" is
// left out, "Target" is kept.
bool is_excluded_name(std::string_view name) {
  return std::find(kExcludedNames.begin(), kExcludedNames.end(), name) != kExcludedNames.end();
}

// Compares the whole path, not a prefix. "/Volumes" matches but "/Volumes/X" does not, so a disk
// mounted below an excluded folder can still be scanned with its own mount point as the root.
bool is_excluded_folder_path(std::string_view path) {
  return std::find(kExcludedFolders.begin(), kExcludedFolders.end(), path) !=
         kExcludedFolders.end();
}

// A lone "/" is kept, since removing it would leave an empty path: "/a//" becomes "/a", "/" stays
// "/".
std::string without_trailing_slashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string to_text(std::uint64_t n) { return std::to_string(n); }

// The extension from the name's own bytes: empty when those are not valid UTF-8.
std::string drive_extension(const WalkedEntry& entry) {
  // The name is cut from the path after the last slash, so "/m/photos/a.jpg" hands "a.jpg" to
  // extension_of(); a path without a slash is taken whole.
  const std::size_t slash = entry.path.rfind('/');
  const std::string_view raw =
      std::string_view(entry.path).substr(slash == std::string::npos ? 0 : slash + 1);
  std::string extension = extension_of(raw);
  return base::is_valid_utf8(extension) ? extension : std::string();
}

// A kept entry of the walk: its catalog row and the full path to hash.
struct WalkedRow {
  RowData row;
  // Empty for folders and for links that may not be read; hash() passes over such rows.
  std::string path;
};

// Runs one scan; holds the progress record and reports it.
class DriveScan {
 public:
  // Keeps references only, so the vault, request, callback and options must outlive the object. It
  // is built and run within one expression, which ensures that.
  DriveScan(VaultManager& vault, const DriveScanRequest& request, const DriveScanProgress& progress,
            const DriveScanOptions& options)
      : vault_(vault), request_(request), progress_(progress), options_(options) {}

  base::Result<DriveScanResultDto> run();

 private:
  // The callback may be empty, and then the scan runs without reports. It gets a reference to the
  // one record that later steps go on changing.
  void report() {
    if (progress_) progress_(record_);
  }
  // The vault's clock may step backwards; the result is then 0 instead of an unsigned wrap to a
  // huge number.
  std::uint64_t since(std::uint64_t start) const {
    const std::uint64_t now = vault_.now_ms();
    return now > start ? now - start : 0;
  }
  // Due when the count is a multiple of `every` or when kReportInterval has passed since the last
  // report. With every = 250, entry 250 reports at once, while entry 251 waits until 150 ms have
  // gone by. A true result also restarts the interval, so the caller must report after it.
  bool report_due(std::size_t count, std::size_t every) {
    const auto now = SteadyClock::now();
    if (count % every != 0 && now - last_report_ < kReportInterval) return false;
    last_report_ = now;
    return true;
  }

  base::Result<std::string> resolve_drive_id();
  base::Result<void> read_drive_row(const std::string& drive_id);
  bool another_drive_mounted_at(const fs::path& root) const;
  base::Error unreachable(std::uint64_t start);
  base::Result<void> load_previous(const std::string& drive_id);
  base::Result<DriveScanResultDto> run_steps();
  void walk(const fs::path& root, const ScanBounds& bounds);
  void hash();
  base::Result<void> write(const std::string& drive_id, const std::string& root_text,
                           const DriveChangeSet& changes, const DriveSnapshotDto& snapshot);

  VaultManager& vault_;
  const DriveScanRequest& request_;
  const DriveScanProgress& progress_;
  const DriveScanOptions& options_;

  DriveScanProgressDto record_;
  // Steady time, unlike the vault's clock used for the elapsed figures, so a change of the system
  // time neither floods nor stops the reports. Shared by walk() and hash().
  SteadyClock::time_point last_report_;
  // The path as requested or recorded, before links are resolved; messages and the progress record
  // show this form, while the catalog stores the resolved root.
  std::string mount_path_;
  std::string display_label_;
  // Set when the drive is scanned at the mount path its row recorded: the fingerprint of the
  // drive that belongs there.
  std::optional<std::string> recorded_fingerprint_;

  // The catalog before this scan, keyed by relative path. Both the reuse of hashes and the
  // classification of changes depend on it, so it is loaded before either.
  PreviousCatalog previous_;
  // In walk order. hash() pairs its jobs with these rows by index, so the list must not be
  // reordered or resized between the two.
  std::vector<WalkedRow> walked_;
  // True when the entry cap ended the walk. Classification and write() must both see it, or
  // entries that were not reached would count as deleted or lose their rows.
  bool walk_cut_ = false;
  std::uint64_t files_ = 0;
  std::uint64_t folders_ = 0;
  std::uint64_t bytes_ = 0;
  // Counts only files whose hash was really computed in this scan; a file that gave no result is
  // not included.
  std::uint64_t hashed_ = 0;
  // Files that kept their stored hash, plus files passed over for their size. Folders and links
  // without a readable target are not counted here.
  std::uint64_t skipped_ = 0;
  // A member because run_steps() needs it again after write(): the final hash stage time also
  // covers the classification and the writing.
  std::uint64_t hash_start_ = 0;
};

base::Result<std::string> DriveScan::resolve_drive_id() {
  // An id wins over a path, and a blank id counts as absent. The id is trimmed here, so " DRV-1 "
  // finds the row "DRV-1"; whether the row exists is left to read_drive_row().
  if (request_.drive_id && !is_blank(*request_.drive_id)) {
    return std::string(base::trim_white_space(*request_.drive_id));
  }
  if (!request_.mount_path) return base::Error::invalid("drive_id or mount_path is required");
  // A path inside the service's own folders is refused before it is registered as a drive.
  if (!is_blank(*request_.mount_path) &&
      ScanBounds(base::canonical_or_normal(fs::path(*request_.mount_path)), options_.walls,
                 vault_.vault_dir())
          .root_refused()) {
    return base::Error::permission(std::string(kRefusedScanRootMessage) + *request_.mount_path);
  }
  return register_or_find_drive_for_path(vault_, *request_.mount_path, request_.label,
                                         request_.device_name, request_.user_sub,
                                         request_.user_label, options_.probe);
}

// Chooses the path and the label for the rest of the scan. A custom name that is not blank takes
// the place of the label, and a blank label falls back to the path.
base::Result<void> DriveScan::read_drive_row(const std::string& drive_id) {
  const base::Error not_found = base::Error::not_found("Drive not found in catalog");
  DatabaseLock lock = TRY(vault_.lock_database(DatabaseUser::storage_module));
  auto row = db::query_record<DriveScanTarget>(
      lock.connection(),
      "SELECT last_mount_path, CASE WHEN TRIM(custom_name) != '' THEN custom_name ELSE label END "
      "AS label, hardware_fingerprint FROM drives WHERE id = ?1",
      drive_id);
  if (!row || !*row) return not_found;
  const DriveScanTarget& target = **row;
  const bool path_given = request_.mount_path && !is_blank(*request_.mount_path);
  mount_path_ = path_given ? *request_.mount_path : target.last_mount_path;
  // Left unset when the request names a path, which turns the check for a swapped disk off: a path
  // asked for explicitly is scanned whatever disk lies there.
  if (!path_given) recorded_fingerprint_ = target.hardware_fingerprint;
  display_label_ = is_blank(target.label) ? mount_path_ : target.label;
  return base::ok();
}

// Whether a disk that tells its serial, and is not this drive, is mounted at `root` now: the
// drive was swapped for it at the same mount point, and what lies there is not this drive's.
bool DriveScan::another_drive_mounted_at(const fs::path& root) const {
  if (!recorded_fingerprint_ || !options_.probe) return false;
  for (const DetectedHardwareDrive& drive : options_.probe()) {
    // Only a fingerprint taken from a hardware serial proves that a disk is a different one.
    // Weaker fingerprints are passed over, so they can never block a scan.
    if (drive.fingerprint_confidence != kConfidenceHardwareSerial ||
        drive.hardware_fingerprint == *recorded_fingerprint_) {
      continue;
    }
    // `root` is already resolved, so the probe's path is resolved too; otherwise a mount point
    // reached through a link would not compare equal.
    if (base::canonical_or_normal(fs::path(drive.mount_path)) == root) return true;
  }
  return false;
}

// Ends the scan of a drive that is not at its path, with the failed report.
base::Error DriveScan::unreachable(std::uint64_t start) {
  const std::string message = "A meghajtó útvonala jelenleg nem elérhető: " + mount_path_;
  // Setting "failed" here keeps run() from sending a second failure report, since it acts only on
  // a record that is still "running".
  record_.status = "failed";
  record_.finished_at_ms = vault_.now_ms();
  record_.error = message;
  record_.stage_hardware.status = "failed";
  record_.stage_hardware.detail = message;
  record_.stage_hardware.elapsed_ms = since(start);
  report();
  return base::Error::not_found(message);
}

base::Result<void> DriveScan::load_previous(const std::string& drive_id) {
  DatabaseLock lock = TRY(vault_.lock_database(DatabaseUser::storage_module));
  const VolumeEntriesSnapshot stored = TRY(read_volume_entries(lock.connection(), drive_id));
  previous_.reserve(stored.rows.size());
  for (const StoredEntry& entry : stored.rows) {
    // An unreadable row is left out, so its file is treated as not catalogued before: no hash is
    // reused for it.
    if (!entry.readable) continue;
    // A row without a stored hash gets an empty string, which hash() reads as nothing to reuse.
    // The text is copied because `stored` ends with this function.
    previous_.emplace(std::string(stored.rel_path(entry)),
                      PreviousRow{entry.size, entry.modified_ms, stored.blake3(entry).value_or(""),
                                  entry.is_dir});
  }
  return base::ok();
}

void DriveScan::walk(const fs::path& root, const ScanBounds& bounds) {
  std::optional<std::string> library;
  // A home given in the options replaces HOME altogether: when it is set but empty, no Library
  // folder is left out and HOME is not consulted.
  if (options_.home) {
    if (!options_.home->empty()) library = (*options_.home / "Library").string();
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    library = (fs::path(home) / "Library").string();
  }
  // The path is compared with entry paths as text, so it is brought to the same plain form:
  // "/home/u/./Library/" becomes "/home/u/Library".
  if (library) library = without_trailing_slashes(fs::path(*library).lexically_normal().string());

  DriveScanStageStatus& stage = record_.stage_tree;
  const std::uint64_t tree_start = vault_.now_ms();
  // The walk's filter looks at entries, so the root's own name is tested here. Returning with
  // nothing kept and walk_cut_ false counts as a complete walk of an empty tree: the rows stored
  // earlier for this drive are then removed as deleted. A root of "/" has an empty name and
  // passes.
  if (is_excluded_name(base::lossy_utf8(root.filename().native()))) return;
  RelPathDeduplicator deduplicator;
  WalkOptions walk_options;
  // `library` is captured by value and `bounds` by reference; the bounds belong to run_steps() and
  // outlive the walk. The name test covers every kind of entry, the path tests only folders.
  walk_options.excluded = [library, &bounds](const WalkedEntry& entry) {
    return is_excluded_name(entry.name) ||
           (entry.is_dir() &&
            (is_excluded_folder_path(entry.path) || (library && entry.path == *library) ||
             bounds.folder_refused(entry)));
  };
  // Listing far past the cap would only fill memory.
  walk_options.read_ahead_entries = options_.max_entries > SIZE_MAX / 2
                                        ? SIZE_MAX
                                        : options_.max_entries + options_.max_entries / 4 + 1024;
  walk_catalog_tree(
      root,
      [&](const WalkedEntry& entry) {
        // Tested when a further entry arrives, so a tree of exactly max_entries entries is
        // complete and only the next one marks the walk as cut.
        if (walked_.size() >= options_.max_entries) {
          walk_cut_ = true;
          return WalkAction::stop;
        }
        if (!deduplicator.first_time(entry)) return WalkAction::keep;
        WalkedRow kept;
        kept.row.rel_path = entry.rel_path;
        kept.row.name = entry.name;
        kept.row.modified_ms = modified_ms_of(entry.status);
        kept.row.is_dir = entry.is_dir();
        if (kept.row.is_dir) {
          // Everything that is not a folder counts as a file below, links, pipes and devices
          // included.
          ++folders_;
        } else {
          ++files_;
          kept.row.size = static_cast<std::uint64_t>(entry.status.st_size);
          bytes_ += kept.row.size;
          kept.row.extension = drive_extension(entry);
        }
        // Empty for a link whose target the scan may not read: the row gets no hash.
        if (!kept.row.is_dir) kept.path = bounds.content_path(entry).value_or(std::string());
        walked_.push_back(std::move(kept));
        // Runs after the push, so the count includes this entry and `current_path` can be read
        // from the back of the list.
        if (report_due(walked_.size(), kWalkReportEvery)) {
          stage.files_seen = files_;
          stage.folders_seen = folders_;
          stage.bytes_seen = bytes_;
          stage.current_path = walked_.back().row.rel_path;
          stage.elapsed_ms = since(tree_start);
          stage.detail = to_text(files_) + " fájl · " + to_text(folders_) + " mappa";
          report();
        }
        return WalkAction::keep;
      },
      walk_options);
  stage.elapsed_ms = since(tree_start);
}

// Works in two passes. The first decides for each file whether its stored hash is reused, it is
// passed over, or it becomes a job; the second collects the results in walk order and reports. The
// pool gets the complete job list at once.
void DriveScan::hash() {
  DriveScanStageStatus& stage = record_.stage_hash;
  hash_start_ = vault_.now_ms();
  const std::uint64_t hash_start = hash_start_;
  std::vector<std::string> paths;
  // Maps a row to its job; SIZE_MAX means no job. With rows folder, changed file, unchanged file
  // the list is SIZE_MAX, 0, SIZE_MAX.
  std::vector<std::size_t> job_of(walked_.size(), SIZE_MAX);
  for (std::size_t i = 0; i < walked_.size(); ++i) {
    RowData& row = walked_[i].row;
    if (row.is_dir || walked_[i].path.empty()) continue;
    // A forced rehash skips both shortcuts: no stored hash is trusted and no size limit applies.
    // Only this way can content that changed under the same size and time be noticed.
    if (!request_.force_rehash) {
      auto before = previous_.find(row.rel_path);
      // Size and modification time must both match, the earlier entry must have been a file, and
      // it must have a hash. If any of these fails, the file is read again.
      if (before != previous_.end() && !before->second.is_dir && before->second.size == row.size &&
          before->second.modified_ms == row.modified_ms && !before->second.blake3.empty()) {
        row.blake3 = before->second.blake3;
        ++skipped_;
        continue;
      }
      // Comes after the reuse test, so a large file that already has a hash keeps it while
      // unchanged. A file of exactly 268,435,456 bytes is still hashed; one byte more is not.
      if (row.size > kMaxHashedFileBytes) {
        ++skipped_;
        continue;
      }
    }
    job_of[i] = paths.size();
    paths.push_back(walked_[i].path);
  }
  // Skips were counted up front; they are reported as the pass reaches them.
  const std::uint64_t total_skipped = skipped_;
  std::uint64_t skipped_so_far = 0;
  HashPool pool(std::move(paths));
  last_report_ = SteadyClock::now();
  for (std::size_t i = 0; i < walked_.size(); ++i) {
    RowData& row = walked_[i].row;
    if (job_of[i] != SIZE_MAX) {
      // A job without a result leaves the row without a hash and does not stop the scan.
      if (auto hash = pool.result(job_of[i])) {
        row.blake3 = std::move(hash);
        ++hashed_;
      }
    } else if (!row.is_dir) {
      ++skipped_so_far;
    }
    // The index starts at 0, which is a multiple of 100, so the first row is reported at once.
    if (report_due(i, kHashReportEvery)) {
      stage.hashed_files = hashed_;
      stage.skipped_unchanged = skipped_so_far;
      stage.current_path = row.rel_path;
      stage.elapsed_ms = since(hash_start);
      stage.detail =
          to_text(hashed_) + " BLAKE3 hash · " + to_text(skipped_so_far) + " változatlan";
      report();
    }
  }
  skipped_ = total_skipped;
  stage.elapsed_ms = since(hash_start);
}

base::Result<void> DriveScan::write(const std::string& drive_id, const std::string& root_text,
                                    const DriveChangeSet& changes,
                                    const DriveSnapshotDto& snapshot) {
  // Built before the lock is taken to keep the locked time short. The rows are moved, so walked_
  // holds only emptied rows from here on; later steps use the counters instead.
  std::vector<RowData> rows;
  rows.reserve(walked_.size());
  for (WalkedRow& walked : walked_) rows.push_back(std::move(walked.row));

  DatabaseLock lock = TRY(vault_.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // Read again because the lock was free during the walk and the hashing, so the drive may have
  // been removed meanwhile. This takes the plain label, not the custom name: the catalog volume
  // keeps the drive's own label.
  const std::optional<DriveScanTarget> target = TRY(db::query_record<DriveScanTarget>(
      connection, "SELECT label FROM drives WHERE id = ?1", drive_id));
  if (!target) return base::Error::not_found("Drive not found in catalog");
  // The rows first: they compare against the stored rows as this transaction sees them.
  // What a cut walk did not reach stays catalogued as it was: it is not known to be gone.
  TRY(replace_volume_entries(connection, drive_id, rows,
                             walk_cut_ ? UnlistedRows::keep : UnlistedRows::remove));
  // The drive's catalog volume and its drive row, as of this scan.
  DriveSummaryDto drive;
  drive.id = drive_id;
  drive.label = target->label;
  drive.last_mount_path = root_text;
  drive.last_seen_ms = snapshot.scanned_at_ms;
  drive.used_bytes = snapshot.total_bytes;
  drive.folder_count = snapshot.folder_count;
  drive.file_count = snapshot.file_count;
  drive.last_device_name = snapshot.device_name;
  drive.last_user_sub = snapshot.user_sub;
  // The first scan inserts the volume under the drive's id; later scans refresh only its label,
  // mount path and time of last sight.
  TRY(db::execute_record(
      connection,
      "INSERT INTO volumes (id, label, mount_path, fs_type, total_bytes, available_bytes, "
      "last_seen_ms, is_cloud) VALUES (:id, :label, :last_mount_path, 'drive', 0, 0, "
      ":last_seen_ms, 0) ON CONFLICT(id) DO UPDATE SET label = excluded.label, mount_path = "
      "excluded.mount_path, last_seen_ms = excluded.last_seen_ms",
      drive));
  TRY(db::execute_record(
      connection,
      "UPDATE drives SET used_bytes = :used_bytes, folder_count = :folder_count, file_count = "
      ":file_count, last_seen_ms = :last_seen_ms, last_device_name = :last_device_name, "
      "last_user_sub = :last_user_sub, last_mount_path = :last_mount_path WHERE id = :id",
      drive));
  TRY(db::execute_record(
      connection,
      "INSERT INTO drive_snapshots (id, drive_id, device_name, user_sub, scanned_at_ms, "
      "file_count, folder_count, total_bytes, added_count, modified_count, deleted_count, "
      "renamed_count, bitrot_count) VALUES (:id, :drive_id, :device_name, :user_sub, "
      ":scanned_at_ms, :file_count, :folder_count, :total_bytes, :added_count, :modified_count, "
      ":deleted_count, :renamed_count, :bitrot_count)",
      snapshot));
  db::Statement insert_event = TRY(connection.prepare(
      "INSERT INTO drive_change_events (id, snapshot_id, drive_id, event_type, rel_path, "
      "old_rel_path, size, old_blake3, new_blake3, detected_at_ms) VALUES (:id, :snapshot_id, "
      ":drive_id, :event_type, :rel_path, :old_rel_path, :size, :old_blake3, :new_blake3, "
      ":detected_at_ms)"));
  // Only the stored events are capped; the counts in the snapshot cover every change. With 2,500
  // changes, 2,000 events are stored and the counts still add up to 2,500.
  const std::size_t stored_events = std::min(changes.events.size(), kMaxStoredChangeEvents);
  for (std::size_t i = 0; i < stored_events; ++i) {
    // One prepared statement serves all events, so it is reset before new values are bound.
    TRY(insert_event.reset());
    TRY(db::bind_record(insert_event, changes.events[i]));
    TRY(insert_event.run());
  }
  return transaction.commit();
}

// A scan that fails once it has reported itself running says so in a last report: a listing of
// the scans must not show a scan that ended as still running, and nothing of a failed write is
// kept (its transaction is rolled back).
base::Result<DriveScanResultDto> DriveScan::run() {
  auto result = run_steps();
  // A failure before the record became "running" was never reported to the caller, and
  // unreachable() has already sent its own report; both pass through unchanged.
  if (result || record_.status != "running") return result;
  record_.status = "failed";
  record_.finished_at_ms = vault_.now_ms();
  record_.error = result.error().message();
  for (DriveScanStageStatus* stage :
       {&record_.stage_hardware, &record_.stage_tree, &record_.stage_hash}) {
    // Only the stage at work is marked failed: completed stages stay completed, and stages not
    // begun stay "pending".
    if (stage->status == "running") stage->status = "failed";
  }
  report();
  return result;
}

base::Result<DriveScanResultDto> DriveScan::run_steps() {
  record_.scan_id = base::new_uuid_v4();
  const std::uint64_t start = vault_.now_ms();
  // This step and the next come before the status turns to "running", so an invalid request or an
  // unknown drive returns an error without any report.
  const std::string drive_id = TRY(resolve_drive_id());
  TRY(read_drive_row(drive_id));

  record_.drive_id = drive_id;
  record_.label = display_label_;
  record_.mount_path = mount_path_;
  record_.force_rehash = request_.force_rehash;
  record_.status = "running";
  record_.started_at_ms = start;
  record_.stage_hardware = {.status = "running", .detail = "Kötet ellenőrzése: " + mount_path_};
  record_.stage_tree = {.status = "pending", .detail = "Várakozik a fájlfa beolvasására…"};
  record_.stage_hash = {.status = "pending",
                        .detail = request_.force_rehash
                                      ? "Várakozik a teljes BLAKE3 bit-rot ellenőrzésre…"
                                      : "Várakozik a BLAKE3 katalógus-indexelésre…"};
  report();

  auto status = base::sys::stat(fs::path(mount_path_));
  if (!status || !S_ISDIR(status->st_mode)) return unreachable(start);
  std::error_code error;
  // The resolved root is what the bounds, the walk and the stored mount path use. If resolving
  // fails, the path is used as it was given.
  fs::path root = fs::canonical(fs::path(mount_path_), error);
  if (error) root = fs::path(mount_path_);
  if (another_drive_mounted_at(root)) return unreachable(start);
  const std::string root_text = base::path_to_text(root);
  const ScanBounds bounds(root, options_.walls, vault_.vault_dir());
  // Needed although resolve_drive_id() tests the path as well: a scan asked for by drive id
  // returns from there before that test.
  if (bounds.root_refused()) {
    return base::Error::permission(std::string(kRefusedScanRootMessage) + mount_path_);
  }
  // Taken once, so the marker, the snapshot and the change events of one scan all carry the same
  // time.
  const std::uint64_t scan_time = vault_.now_ms();

  // Written before the walk, yet it never enters the catalog because its name is among the
  // excluded ones. A failed write, as on a read-only disk, is ignored and the scan goes on.
  if (request_.write_marker) {
    (void)base::write_file_atomic(root / kDriveMarkerFileName,
                                  base::json::to_json(DriveMarker{drive_id, scan_time}));
  }
  TRY(load_previous(drive_id));

  record_.stage_hardware.status = "completed";
  record_.stage_hardware.elapsed_ms = since(start);
  record_.stage_hardware.detail =
      "Elérhető kötet (" + root_text + ") · " + to_text(previous_.size()) + " előző fájl";
  record_.stage_tree.status = "running";
  record_.stage_tree.detail = "Könyvtárfa beolvasása folyamatban…";
  report();
  // Restarts the interval, so that the walk does not count the time spent on the steps before it.
  last_report_ = SteadyClock::now();

  walk(root, bounds);
  if (walk_cut_) {
    base::log(base::LogLevel::warn, "drive scan stopped at the entry limit",
              {{"drive", drive_id}, {"entries", walked_.size()}});
  }
  DriveScanStageStatus& tree = record_.stage_tree;
  // walk() reports only now and then, so the final figures are set here from the counters.
  tree.status = "completed";
  tree.files_seen = files_;
  tree.folders_seen = folders_;
  tree.bytes_seen = bytes_;
  tree.current_path.clear();
  tree.detail = to_text(files_) + " fájl · " + to_text(folders_) + " mappa beolvasva";
  record_.stage_hash.status = "running";
  record_.stage_hash.detail = request_.force_rehash ? "BLAKE3 teljes fájl-ellenőrzés folyamatban…"
                                                    : "BLAKE3 katalógus-ellenőrzés folyamatban…";
  report();

  hash();

  std::vector<RowData> rows;
  rows.reserve(walked_.size());
  // Copied, not moved: write() still needs the rows in walked_.
  for (const WalkedRow& walked : walked_) rows.push_back(walked.row);
  DriveSnapshotDto snapshot;
  // Set before the classification because the change events carry the snapshot's id.
  snapshot.id = base::new_uuid_v4();
  const DriveChangeSet changes =
      classify_drive_changes(previous_, rows, request_.force_rehash, snapshot.id, drive_id,
                             scan_time, walk_cut_ ? WalkCoverage::cut : WalkCoverage::complete);
  // Frees the copied rows' texts before write() builds its own list.
  rows.clear();
  const MachineContext machine =
      effective_machine_context(request_.device_name, request_.user_sub, "");
  snapshot.drive_id = drive_id;
  snapshot.device_name = machine.device_name;
  snapshot.user_sub = machine.user_sub;
  snapshot.scanned_at_ms = scan_time;
  snapshot.file_count = files_;
  snapshot.folder_count = folders_;
  snapshot.total_bytes = bytes_;
  snapshot.added_count = changes.added;
  snapshot.modified_count = changes.modified;
  snapshot.deleted_count = changes.deleted;
  snapshot.renamed_count = changes.renamed;
  snapshot.bitrot_count = changes.bitrot;
  TRY(write(drive_id, root_text, changes, snapshot));

  // Read after the commit, so the summary shows the totals and the time this scan has just stored.
  auto summary = TRY(find_drive_summary(vault_, drive_id, machine.device_name, {drive_id}));
  if (!summary) return base::Error::not_found("Drive vanished after scan");

  record_.status = "completed";
  record_.finished_at_ms = vault_.now_ms();
  DriveScanStageStatus& stage = record_.stage_hash;
  stage.status = "completed";
  stage.elapsed_ms = since(hash_start_);
  stage.hashed_files = hashed_;
  stage.skipped_unchanged = skipped_;
  stage.bitrot_count = changes.bitrot;
  stage.current_path.clear();
  stage.detail = to_text(hashed_) + " hash · " + to_text(skipped_) +
                 " gyorsítótárazva · bit-rot: " + to_text(changes.bitrot);
  report();
  return DriveScanResultDto{std::move(*summary), std::move(snapshot), hashed_};
}

}  // namespace

base::Result<DriveScanResultDto> scan_drive_with_progress(VaultManager& vault,
                                                          const DriveScanRequest& request,
                                                          const DriveScanProgress& progress) {
  return scan_drive_with_progress(vault, request, progress, DriveScanOptions{});
}

base::Result<DriveScanResultDto> scan_drive_with_progress(VaultManager& vault,
                                                          const DriveScanRequest& request,
                                                          const DriveScanProgress& progress,
                                                          const DriveScanOptions& options) {
  // Each call gets a new object, so counters and the record start from their defaults.
  return DriveScan(vault, request, progress, options).run();
}

}  // namespace varmello::vault
