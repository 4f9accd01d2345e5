#pragma once
// The folder name a drive (or this machine, in the device directory) takes in the cloud: a
// name made only of characters every file store and URL keeps as they are.

#include <string>
#include <string_view>

namespace varmello::profile {

// ASCII letters, digits, "_", "-" and "." kept, every other character one "_", "_" trimmed at
// both ends; `fallback` unchanged when nothing is left.
std::string drive_cloud_folder_name(std::string_view name, std::string_view fallback);

}  // namespace varmello::profile
