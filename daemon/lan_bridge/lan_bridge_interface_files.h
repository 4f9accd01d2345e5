#pragma once
// The files of the interface folder the service was started with ("--static-dir"), as the LAN
// bridge hands them out. Every browser of the local network reaches them before typing the
// PIN, so only what really lies in that folder is a file of the interface: a symbolic link in
// it that leads out (to the home folder, to the service's own settings) is not followed there.

#include <filesystem>
#include <optional>
#include <string>

namespace varmello::daemon {

// The bytes of `relative` inside `folder` when that names a regular file whose canonical path
// (links resolved) lies inside the canonical folder, by whole components; none otherwise.
// Blocking.
std::optional<std::string> read_interface_file(const std::filesystem::path& folder,
                                               const std::filesystem::path& relative);

}  // namespace varmello::daemon
