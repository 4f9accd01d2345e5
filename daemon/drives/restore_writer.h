#pragma once
// Writing restored files below the chosen folder. The relative path has passed
// sanitize_restore_rel_path; here the folders on the way are made and the destination is
// checked to stay below the target folder after symbolic links are resolved, so that a link
// inside the target cannot carry a restored file elsewhere.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::daemon {

// Writes `bytes` to `target_dir`/`rel_path` through a temporary sibling renamed over the
// destination (a link standing there is replaced, not followed). Fails with the system's
// message, or with "Az útvonal a célmappán kívülre vezet" when a folder on the way leads out.
base::Result<void> write_restored_file(const std::filesystem::path& target_dir,
                                       std::string_view rel_path, std::string_view bytes);

}  // namespace varmello::daemon
