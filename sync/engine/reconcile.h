#pragma once
// Bringing the sync state in step with the sync folder on disk.

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "sync/engine/state.h"

namespace varmello::sync {

// Walks the sync folder (created when missing and the state records nothing in it): new and changed
// files are hashed and stamped, new folders recorded, vanished files and folders become tombstones,
// tombstones older than 30 days are purged with their last-synced hashes, and partial downloads
// untouched for 7 days are deleted. Files whose size and modification time match their record are
// not read. Every change of one scan carries the same stamp; a file time never does beyond the
// present (a file dated in the future would drag the shared stamp clock with it). Symbolic links
// below the folder are not followed; ".varmello-partial" and ".varmello-trash" are skipped at any
// depth and ".git" at the top; ignored paths are left out (a nested ".git" is synchronised unless
// an ignore rule names it). The records below a folder that cannot be listed are kept as they are
// (the folder's content is unknown, not gone). Only regular files are hashed. Folders are listed
// and files hashed on up to 8 threads, each file as soon as its folder is listed, the largest
// first; the result is the same as one thread's. A file that vanished becomes a tombstone naming
// the content it held. Whether a record stamp changed; a file that cannot be hashed ends the scan
// with its error (the records changed before it in path order stay changed), while a file that is
// gone by the time it is hashed counts as not found.
//
// `ScanTrust::recovering` is for a scan whose state was lost (a missing or damaged state file
// beside a folder that holds files): what it finds cannot be told apart from old content, so
// new records carry the file's own modification time (at most the present) as their stamp
// instead of a fresh one
// (they must not beat newer edits on peers), and each is marked as not agreed with anyone
// (an empty last-synced hash), so that a peer's differing version arrives with this one kept as
// a conflict copy, never silently over it.
enum class ScanTrust { trusted, recovering };

// What the caller can do inside a scan: `before_hash` runs on the hashing thread with a file's
// relative path just before the file is hashed (after the walk found it), and `before_walk` on
// the scan's thread just before a walk of the whole folder lists it, for tests. `stopped`
// (called from the scan's threads) tells that the engine is being stopped: the scan then lists
// and hashes nothing more and ends with `kScanStoppedText`, leaving the state as it was, so that
// a stop does not wait for the hashing of a large folder.
struct ScanHooks {
  std::function<void(std::string_view relative_path)> before_hash;
  std::function<void()> before_walk;
  std::function<bool()> stopped;
};
inline constexpr std::string_view kScanStoppedText = "The sync engine is stopping";

// Why an entry is left out when it is not the ignore rules that keep it out:
// - its name is not UTF-8 text: a record names a file by text, and the name made text would
//   name no file (or another one), so the file could never be served nor told apart;
// - its name holds a backslash, which the peers take for a folder separator;
// - it is a symbolic link: never followed (what lies behind it is not the sync folder's), and
//   the records of its path and below stay as they were, so that a folder replaced by a link
//   is not taken by the peers for a deletion of its files.
inline constexpr std::string_view kLeftOutNameNotUtf8 = "name_not_utf8";
inline constexpr std::string_view kLeftOutNameWithBackslash = "name_with_backslash";
inline constexpr std::string_view kLeftOutSymbolicLink = "symbolic_link";

// What a scan left out of the synchronisation, for the user to see: how many entries the
// ignore rules (the user's and the reserved names), the top-level ".git" and the reasons above
// kept out, and the first of them in path order (a folder with a trailing "/"; a byte of a name
// that is not UTF-8 shown as "\xHH"), with the reason of those the ignore rules did not keep
// out. The engine's own temporary and partial files are not counted.
inline constexpr std::size_t kLeftOutShown = 100;
struct ScanReport {
  std::uint64_t left_out_count = 0;
  std::vector<std::string> left_out;
  std::map<std::string, std::string> reasons;  // a shown path -> one of the reasons above
  friend bool operator==(const ScanReport&, const ScanReport&) = default;
};

// `name` as it is shown: each byte that is not part of a UTF-8 sequence as "\xHH".
std::string shown_file_name(std::string_view name);

// A sync folder that is gone while `state` records content in it (a file, or a folder) is
// not made again, and nothing is scanned: its content is unknown, not deleted (a drive that is
// not mounted, a folder moved away), and a scan of a new empty folder in its place would record
// every file as deleted, which every peer then carries out. The error names the folder.
inline constexpr std::string_view kMissingSyncFolderPrefix =
    "A szinkronizált mappa nem található, ezért a fájljai nem számítanak töröltnek (the sync "
    "folder is missing; its files are not taken as deleted): ";
base::Result<void> refuse_missing_sync_folder(const std::filesystem::path& sync_dir,
                                              const SyncState& state);

// Refuses a missing sync folder as `refuse_missing_sync_folder` does. `user_content_changed`,
// when given, is set when a record outside the node markers' folder changed.
base::Result<bool> reconcile_local_dir(const std::filesystem::path& sync_dir, SyncState& state,
                                       base::Clock& clock = base::default_clock(),
                                       ScanTrust trust = ScanTrust::trusted,
                                       const ScanHooks& hooks = {}, ScanReport* report = nullptr,
                                       bool* user_content_changed = nullptr);

// The scan of a few paths the folder watcher reported changed since a walk, instead of the
// walk: each path is looked at as the walk would look at it (a file hashed when its size or
// time differs from its record, one gone becomes a tombstone naming its content), with one
// stamp for all of its changes. Whatever only a walk can judge is left to one
// (`walk_needed`): a folder made, gone or replaced, a path below a folder the state does not
// record as present or through a symbolic link, a link itself, a name that cannot be a
// record's, the ignore file. Paths in the engine's partial and trash folders and ignored paths
// without a record change nothing. Nothing is changed when a walk is needed. The purges and the
// left-out report are a walk's.
struct ChangedPathsScan {
  bool walk_needed = false;
  bool changed = false;
  // Whether a record outside the node markers' folder changed (a change of content the user
  // made, as opposed to the markers the service rewrites every minute or two).
  bool user_content_changed = false;
};
base::Result<ChangedPathsScan> reconcile_changed_paths(const std::filesystem::path& sync_dir,
                                                       SyncState& state,
                                                       const std::set<std::string>& paths,
                                                       base::Clock& clock = base::default_clock(),
                                                       const ScanHooks& hooks = {});

// Whether `path` lies in the folder of node marker files the service rewrites itself
// (".quendrial-remote-nodes" at the top of the sync folder).
bool is_node_marker_path(std::string_view path);

inline constexpr std::uint64_t kTombstoneLifetimeMs = 2'592'000'000;  // 30 days

}  // namespace varmello::sync
