#pragma once
// The files of the interface folder the service was started with ("--static-dir"), as the LAN
// bridge hands them out. Every browser of the local network reaches them before typing the
// PIN, so only what really lies in that folder is a file of the interface: a symbolic link in
// it that leads out (to the home folder, to the service's own settings) is not followed there,
// and nothing the service keeps for itself is handed out should the folder hold it (one given as
// the home folder holds the configuration folder).

#include <filesystem>
#include <optional>
#include <string>

#include "base/walled_folders.h"

namespace varmello::daemon {

// The bytes of `relative` inside `folder` when that names a regular file whose canonical path
// (links resolved) lies inside the canonical folder, by whole components, and that `wall` (the
// service's own folders) does not hold; none otherwise. Blocking.
std::optional<std::string> read_interface_file(const std::filesystem::path& folder,
                                               const std::filesystem::path& relative,
                                               const base::WalledFolders& wall);

}  // namespace varmello::daemon
