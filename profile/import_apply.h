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

// Merges `incoming` (its `superapp_snapshot` is not used) into the stored document: the mask
// becomes the stored `sync_mask`, the stored cloud endpoint stays (the default in place of a
// blank or legacy one; the incoming one is never taken), the masked sections are taken whole,
// workspaces and locales
// are written to their folders and read back, transfer states, audit rows and presets are
// merged, the newer current terms acceptance wins, and the result is saved and answered.
base::Result<VuradProfileConfig> apply_profile_import_sync(const ImportPaths& paths,
                                                           const VuradProfileConfig& incoming,
                                                           const ProfileSyncMask& mask);

}  // namespace varmello::profile
