#pragma once
// File-level tools the engine shares: the content hash, the clean-up of abandoned partial
// downloads, and the removal of a folder that holds nothing but system clutter.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "sync/engine/control_msg.h"
#include "sync/engine/state.h"

namespace varmello::sync {

inline constexpr std::string_view kPartialDirName = ".varmello-partial";
inline constexpr std::string_view kTrashDirName = ".varmello-trash";
inline constexpr std::uint64_t kStalePartialAgeMs = 604'800'000;  // 7 days
// A received small file is written beside its destination as "<name>.<16 hex digits of its
// hash>.varmello_tmp" and renamed over it; a sibling left by a crash between the two is removed
// by a later scan once it is this old (a placement takes milliseconds).
inline constexpr std::string_view kHeldSiblingSuffix = ".varmello_tmp";
inline constexpr std::uint64_t kStaleHeldSiblingAgeMs = 3'600'000;  // 1 hour

// Whether `name` has the form of a held file's temporary sibling: a name, a dot, 16
// hex digits and the suffix.
bool is_held_sibling_name(std::string_view name);

// SHA-256 of the file's content as 64 lower-case hex digits, read through one 1 MiB buffer.
// Only a regular file is read (a FIFO or device in its place is refused, never opened for a
// blocking read). Failing to open is "Failed to open {path} for hashing". The holes of a sparse
// file are not read: their zeros are hashed as they are known to be. `stopped`, when given, is
// asked before each block: once it answers true the hash ends part-way with "Hashing {path} was
// stopped", so that a stop need not wait for the rest of a file of many gigabytes.
//
// `hashed`, when given, receives the size and modification time the file had when it was opened:
// those of the bytes hashed. A caller records them with the hash rather than those of a stat made
// before: a file written meanwhile would otherwise be recorded with the digest of its new content
// under its old size and time, a record that matches the file at no moment.
struct HashedStamp {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};
base::Result<std::string> hash_file(const std::filesystem::path& path,
                                    const std::function<bool()>& stopped = {},
                                    HashedStamp* hashed = nullptr);

// The holes of the open file `fd` within [from, size), in order: runs of at least 4 KiB the file
// system reports as holes (SEEK_HOLE / SEEK_DATA; none where it reports none), at most
// `kMaxFileHoles` of them. Moves the file's offset.
inline constexpr std::size_t kMaxFileHoles = 16384;
std::vector<control::FileHole> find_file_holes(int fd, std::uint64_t from, std::uint64_t size);

// Deletes the files directly in ".varmello-partial" not modified for `max_age_ms`; subfolders
// are left alone, and so is a link in the folder's place; every failure is passed over.
void cleanup_stale_partials(const std::filesystem::path& sync_dir, std::uint64_t max_age_ms,
                            base::Clock& clock = base::default_clock());

// The files directly in ".varmello-partial" that are the partial download of no content the peer
// offers (`offered`: its present records): what they were to become is gone from it (deleted or
// changed since). Subfolders, links and a link in the folder's place are never listed; nothing
// when there is no such folder.
std::vector<std::filesystem::path> partials_not_offered(const std::filesystem::path& sync_dir,
                                                        const SyncState& offered);

// Removes the folder at `relative_path` when it holds only regular files that `should_ignore`
// reserves (which are deleted with it). True when the folder is gone afterwards (or was never
// there), false when it holds anything else or is not a folder.
base::Result<bool> remove_empty_dir_safely(const std::filesystem::path& sync_dir,
                                           std::string_view relative_path);

// Creates `folder` with its missing parents; a failure is "create directory {folder}".
base::Result<void> make_directories(const std::filesystem::path& folder);

// Copies `source` (its content and permissions) over `target`: written whole into a temporary
// sibling ("<name>.<16 random hex digits>.varmello_tmp", which the scan ignores) and renamed
// over the target, so that a copy that fails part-way (a full disk) leaves the target as it was
// instead of cut short, for the next scan to take as an edit and send to every peer. A failure
// is "copy {source} to {target}".
base::Result<void> copy_into_place(const std::filesystem::path& source,
                                   const std::filesystem::path& target);

// The modification time of a stat result in unix milliseconds, 0 before the epoch.
std::uint64_t modified_ms_of(const struct ::stat& status);

}  // namespace varmello::sync
