#pragma once
// The file-level helpers of the item copy: conflict resolution, the names of the resumable
// partial file and its sidecar, their removal, BLAKE3 file hashes, and the tidying of emptied
// source folders after a move.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/transfer_temporaries.h"
#include "core/transfer_enums.h"

namespace varmello::transfer {

class ServiceFolderWall;

// Files up to this size are copied whole through a temporary file; larger ones through the
// resumable partial file.
inline constexpr std::uint64_t kLargeFileThreshold = 4 * 1024 * 1024;
inline constexpr std::size_t kSmallFileBlock = 64 * 1024;
inline constexpr std::uint64_t kLargeBufferFrom = 64 * 1024 * 1024;
inline constexpr std::size_t kPipelineBufferSmall = 1024 * 1024;
inline constexpr std::size_t kPipelineBufferLarge = 4 * 1024 * 1024;
// The largest single write of the pipeline's writer (the buffers stay as above).
inline constexpr std::size_t kPipelineWrite = 256 * 1024;
inline constexpr std::uint64_t kCheckpointDistance = 4 * 1024 * 1024 - 1;
inline constexpr int kRenameAttempts = 9999;

inline constexpr std::string_view kCopyFilePrefix = base::kTransferCopyFilePrefix;
inline constexpr std::string_view kResumeFilePrefix = base::kTransferResumeFilePrefix;

// The sidecar of a resumable partial file. The four keys of the format are required; `part_id` (the
// partial file's device and inode, "dev:ino") ties the sidecar to the one partial file its
// writer held, so that a sidecar left behind by an older writer is not believed for a new
// partial file of the same name. `replaces` says whether the copy may take the place of what
// stands at the target: false when the target was free as the copy began, so that a file put
// there during an interruption is not replaced by the resumed copy.
struct ResumePartMeta {
  std::uint64_t src_size = 0;
  std::uint64_t src_mtime_ms = 0;
  std::uint64_t bytes_written = 0;
  std::string target_path;
  std::optional<std::string> part_id;
  std::optional<bool> replaces;

  friend bool operator==(const ResumePartMeta&, const ResumePartMeta&) = default;
};
VARMELLO_RECORD(ResumePartMeta, JREQ(src_size), JREQ(src_mtime_ms), JREQ(bytes_written),
                JREQ(target_path), JDEF(part_id), JDEF(replaces));

// The destination to write for `dest` under `policy`: `dest` itself, a free " (n)" name
// (rename), or none (skip). Errors: "Could not find unique renamed filename for {}" or the
// system's error of a status read (overwrite_newer).
base::Result<std::optional<std::filesystem::path>> resolve_conflict(
    const std::filesystem::path& source, const std::filesystem::path& dest,
    core::ConflictPolicy policy);

// The n-th renamed name of `dest` under the rename policy: "stem (n).ext" beside it.
std::filesystem::path renamed_candidate(const std::filesystem::path& dest, int n);

// Where an earlier run may have put the copy of `dest`: `dest` itself when it exists, and
// under the rename policy also each renamed name after it up to the first free one (the rename
// policy takes the first free name, so the last one found is the latest copy).
std::vector<std::filesystem::path> arrived_candidates(const std::filesystem::path& dest,
                                                      core::ConflictPolicy policy);

// Removes the temporary copy files (".varmello-copy-*.part") in `folder` that no writer holds
// any more: those a killed run left behind. A writer locks its file (flock) from its creation
// to its rename. Returns how many were removed; every failure is passed over.
std::size_t remove_orphaned_copy_files(const std::filesystem::path& folder);

struct ResumePaths {
  std::filesystem::path part;
  std::filesystem::path meta;
};
// ".varmello-resume-<key>.part" and "<...>.part.meta" beside `dest`, the key being the first
// 12 hexadecimal digits of BLAKE3(job id "|" source "|" planned destination).
ResumePaths resume_part_paths(std::string_view job_id, const std::filesystem::path& source,
                              const std::filesystem::path& dest);

// Removes both resume files of an item, ignoring every error.
void cleanup_resume_artifacts(std::string_view job_id, const std::filesystem::path& source,
                              const std::filesystem::path& dest);

// The BLAKE3 hash of a file's contents as 64 lower-case hexadecimal characters; the
// asynchronous form runs on the blocking pool.
base::Result<std::string> hash_file_sync(const std::filesystem::path& path);
boost::asio::awaitable<base::Result<std::string>> hash_file_blake3(std::filesystem::path path);

// Folders known by their device and inode numbers, whatever path leads to them.
using FolderIdentities = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// The identities of those of `folders` that are folders now (links followed).
FolderIdentities folder_identities(const std::vector<std::filesystem::path>& folders);

// Removes the empty folders below `folder` (deepest first) and `folder` itself when it ends
// up empty. Never removes a file; links are not followed; every failure is ignored. With a
// `wall`, the service's own folders are left alone (a moved home folder holds them); the
// folders in `kept` stay too, and so the folders that hold them.
void remove_empty_dirs_bottom_up(const std::filesystem::path& folder,
                                 const ServiceFolderWall* wall = nullptr,
                                 const FolderIdentities* kept = nullptr);

// A file's modification time in unix ms (seconds × 1000 + ns ÷ 1e6); 0 before 1970.
std::uint64_t modification_time_ms(const struct ::timespec& modified);

}  // namespace varmello::transfer
