#pragma once
// Planning of a copy or move job: the expansion of local sources and a destination folder into
// file items and folder lists, and the path helpers the runner and the item copy share
// (canonical forms, containment by whole components, the mount root of a destination).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/transfer_item.h"
#include "core/transfer_options.h"
#include "transfer/job_records.h"
#include "transfer/service_folder_wall.h"

namespace varmello::transfer {

struct TransferPlan {
  std::vector<core::TransferItem> items;
  JobPlanDirs dirs;
};

// Expands the sources (in order) into new pending items under `dest_dir`:
// - a source the skip rule names is dropped; one whose status cannot be read becomes an item of
//   size 0 (the job reports it); links to folders are expanded, other non-files dropped;
// - a folder is walked depth first (links inside not followed, skipped names not entered);
//   its folders go to dirs.dest_dirs, the folder itself to dirs.source_dirs;
// - a target name (trimmed) renames the single source;
// - what lies inside the `wall`'s folders is left out of a folder that holds them (links to it
//   included), so that copying or moving a folder such as the home folder never reads or moves
//   the service's own files.
// Errors: "Target rename is only supported when transferring a single file or folder",
// "Invalid target name '{}'", "Cannot copy/move directory '{}' into itself or a
// subdirectory", "Source dir has no name", "Source has no file name".
base::Result<TransferPlan> expand_transfer_plan(const std::vector<std::filesystem::path>& sources,
                                                const std::filesystem::path& dest_dir,
                                                const std::optional<std::string>& target_name,
                                                const core::TransferOptions& options,
                                                const ServiceFolderWall& wall = {});

// The canonical form of `path`; else its parent's canonical form joined with its final name;
// else the path unchanged.
std::filesystem::path canonical_or_norm(const std::filesystem::path& path);

// An owned copy of the same path.
inline std::filesystem::path src_or_dst(const std::filesystem::path& path) { return path; }

// Whether `path` is `folder` or lies below it, compared by whole path components.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The part of `path` below `folder` when path_is_within holds.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path,
                                                const std::filesystem::path& folder);

// The mount root of a removable destination: "/Volumes/<name>", or the first three segments of
// a "/media/" or "/mnt/" path, when that last segment is not empty; none otherwise.
std::optional<std::string> dest_volume_mount_root(const std::filesystem::path& path);

}  // namespace varmello::transfer
