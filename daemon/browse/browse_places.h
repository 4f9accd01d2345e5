#pragma once
// The file browser's well-known places: its home folder, the quick folders it lists before any
// folder is opened, and the folder files are saved into by default. Everything here reads the
// process environment and checks folders (run it on the blocking pool); nothing fails: an
// absent variable or folder only leaves a place out.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/browse/browse_records.h"

namespace varmello::daemon {

// The shared storage root of a mobile device; its places are offered only where it exists.
inline constexpr std::string_view kMobileStorageRoot = "/storage/emulated/0";
// Set (with any value) on mobile builds; its value names the app's own folder there.
inline constexpr const char* kMobileHomeVariable = "VARMELLO_MOBILE_HOME";

// With VARMELLO_MOBILE_HOME set: the mobile storage root when it is a folder, else the
// variable's folder (created with its parents) when the value is not empty. Otherwise, or
// when that gave nothing: HOME, then USERPROFILE, each when set and not empty.
std::optional<std::filesystem::path> resolve_home_dir();

// The mobile places, the app's mobile folder, the home folder with its Desktop, Downloads,
// Documents and Pictures, and the sync folder, in that order; each only when it is an existing
// folder whose path text was not listed before.
std::vector<BrowseQuickFolderDto> collect_quick_folders(
    const std::optional<std::filesystem::path>& sync_dir);

// The folder saves go to by default: the home folder's "Downloads" when it exists, else
// "Varmello" in the home folder (the system's temporary folder standing in for a missing
// home); on mobile builds the device's download folder. A sub-folder that is not blank is
// appended as one folder name: "/" and "\" become "-", and a name made only of dots (which
// would climb out of the save folder) is left out.
std::filesystem::path resolve_default_save_dir(const std::optional<std::string_view>& subdir);

}  // namespace varmello::daemon
