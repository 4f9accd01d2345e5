#pragma once
// Applying an incoming profile document to the stored one under an apply mask: the import,
// the cloud pull and the history restore share it. Runs under the profile file's lock, so a
// concurrent writer of the same file is never lost. Blocking file work.

#include <filesystem>

#include "base/result.h"
#include "profile/profile_document.h"

namespace varmello::profile {

struct ImportPaths {
  std::filesystem::path workspaces_dir;
  std::filesystem::path locales_dir;
  std::filesystem::path profile_path;
};

// Which sync mask the saved document keeps: the apply mask (an import, whose file brings the
// user's choice along), or the stored document's own as the lock finds it: a history restore
// takes every section of the snapshot but never widens what the cloud copies and backups carry,
// and a cloud pull never writes back the mask it read before its request went out.
enum class KeptSyncMask { apply_mask, stored_mask };

// Merges `incoming` (its `superapp_snapshot` is not used) into the stored document: the mask
// chooses the sections taken and, unless `kept` says otherwise, becomes the stored `sync_mask`;
// the stored cloud endpoint stays (the default in place of a
// blank or legacy one; the incoming one is never taken), the masked sections are taken whole,
// workspaces and locales
// are written to their folders and read back, transfer states, audit rows and presets are
// merged, the newer current terms acceptance wins, and the result is saved and answered.
base::Result<VuradProfileConfig> apply_profile_import_sync(
    const ImportPaths& paths, const VuradProfileConfig& incoming, const ProfileSyncMask& mask,
    KeptSyncMask kept = KeptSyncMask::apply_mask);

}  // namespace varmello::profile
