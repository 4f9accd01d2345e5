#pragma once
// Carrying a bulk rename out and making it reversible: the apply renames the changed entries in
// two phases through temporary names (so swaps and chains within one selection succeed) and
// records an undo snapshot "rename-<id>.json" in the snapshot folder; the undo renames a
// snapshot's entries back and deletes it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ops/rename_records.h"

namespace varmello::ops {

// The list of snapshots holds at most this many, newest first.
inline constexpr std::size_t kSnapshotListLimit = 30;

// Which step of a two-phase rename a single rename belongs to.
enum class RenamePhase {
  stage,     // source to its temporary name
  finalize,  // temporary name to destination
  rollback,  // back towards the old name after a failure; never replaces anything
};

// Performs one rename of a two-phase run. The default is the system's rename for staging (onto
// a fresh temporary name) and its no-replace form for the other steps, so that an entry that
// appeared at a destination after the preview is never replaced; tests wrap it to make a
// chosen step fail.
using RenameStep = std::function<base::Result<void>(
    const std::filesystem::path& from, const std::filesystem::path& to, RenamePhase phase)>;
RenameStep system_rename_step();

using RenamePairs = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Renames every source to its destination: first each source to a fresh temporary name in its
// own folder, then each temporary name to its destination. When a step fails, every entry is
// taken back to its old name; the error says which entries could not be, and where they are.
base::Result<void> execute_two_phase_renames(const RenamePairs& pairs,
                                             const RenameStep& step = system_rename_step());

// Previews the request again, refuses it while the preview shows a conflict, renames, and
// writes the snapshot of what was done. When the snapshot cannot be written, the renames are
// taken back before the error is returned.
base::Result<RenameSnapshot> apply_multi_rename(const MultiRenameRequest& request,
                                                const std::filesystem::path& snapshot_dir,
                                                const RenameStep& step = system_rename_step());

// The readable snapshots of the folder, newest first, at most kSnapshotListLimit.
base::Result<std::vector<RenameSnapshot>> list_rename_snapshots(
    const std::filesystem::path& snapshot_dir);

// Renames the entries of snapshot `id` back and deletes the snapshot; the number of entries.
// Nothing is renamed when an entry is gone or an old name is taken by something else.
base::Result<std::uint64_t> undo_rename_snapshot(std::string_view id,
                                                 const std::filesystem::path& snapshot_dir,
                                                 const RenameStep& step = system_rename_step());

}  // namespace varmello::ops
