#include "sync/engine/sync_folder_wall.h"

#include "base/path_within.h"

namespace varmello::sync {

base::Result<void> check_sync_folder_wall(const std::filesystem::path& sync_dir,
                                          const std::vector<std::filesystem::path>& own_folders) {
  const std::filesystem::path folder = base::canonical_or_normal(sync_dir);
  for (const auto& own : own_folders) {
    if (own.empty()) continue;
    const std::filesystem::path walled = base::canonical_or_normal(own);
    if (base::path_is_within(folder, walled) || base::path_is_within(walled, folder)) {
      return base::Error::invalid(std::string(kSyncFolderWallPrefix) + sync_dir.native());
    }
  }
  return base::ok();
}

}  // namespace varmello::sync
