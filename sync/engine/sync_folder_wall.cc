#include "sync/engine/sync_folder_wall.h"

#include "base/path_within.h"
#include "base/walled_folders.h"

namespace varmello::sync {

base::Result<void> check_sync_folder_wall(const std::filesystem::path& sync_dir,
                                          const std::vector<std::filesystem::path>& own_folders) {
  const std::filesystem::path folder = base::canonical_or_normal(sync_dir);
  // By path and by identity: a second mount of the home folder that holds them is refused too.
  if (base::WalledFolders(own_folders).touches(folder)) {
    return base::Error::invalid(std::string(kSyncFolderWallPrefix) + sync_dir.native());
  }
  return base::ok();
}

}  // namespace varmello::sync
