#pragma once
// The sync folder never reaches the service's own files. A sync folder that is one of the
// service's own folders, lies inside one or holds one (the home folder holding ".config") would
// offer the device key, the settings and the databases to every peer, and let peers write over
// them.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::sync {

inline constexpr std::string_view kSyncFolderWallPrefix =
    "A szinkronizálandó mappa a szolgáltatás saját fájljait is elérné, ezért nem használható: ";

// Refuses `sync_dir` when, compared by canonical path (links resolved, a missing tail taken as
// written), it is, lies inside or holds one of `own_folders`, or is so by its identity on the
// disk (a second mount of the home folder that holds them): kSyncFolderWallPrefix followed by
// the path as given.
base::Result<void> check_sync_folder_wall(const std::filesystem::path& sync_dir,
                                          const std::vector<std::filesystem::path>& own_folders);

}  // namespace varmello::sync
