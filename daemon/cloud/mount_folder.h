#pragma once
// The local folder that stands for a mounted connection, and the marker file in it. Mounting
// copies no files and attaches no file-system driver: the mount is the folder, its marker and
// the stored flag.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/cloud_connections/cloud_connection_records.h"

namespace varmello::daemon {

inline constexpr std::string_view kCloudMountMarkerName = ".quendrial-cloud-mount.json";

// The longest folder name made from a connection's name (a file name holds 255 bytes).
inline constexpr std::size_t kCloudMountFolderNameMax = 200;

// The folder name made from a connection's name: ASCII letters in lower case, digits kept,
// every other character (a whole UTF-8 sequence counts as one) one "-", then the "-" at both
// ends removed, cut to kCloudMountFolderNameMax bytes (and a "-" left at the cut removed).
// Empty when nothing is left.
std::string cloud_mount_folder_name(std::string_view name);

// The connection's own `mount_local_dir` when it names a local path, else
// `home`/"QuendrialCloud"/the folder name (when the name gives none, the connection's id, or its
// folder-name form when the id is not a single entry name, or "connection").
std::filesystem::path cloud_mount_folder(const vault::CloudConnectionDto& connection,
                                         const std::filesystem::path& home);

// HOME, else the system's temporary folder.
std::filesystem::path cloud_mount_base_folder();

// The marker's JSON: pretty with two-space indentation, keys in ascending order, no final
// newline.
std::string cloud_mount_marker(const vault::CloudConnectionDto& connection,
                               std::uint64_t mounted_at_ms);

// Creates the folder (and its parents) and writes the marker through a temporary sibling.
// Blocking.
base::Result<void> prepare_cloud_mount_folder(const std::filesystem::path& folder,
                                              const vault::CloudConnectionDto& connection,
                                              std::uint64_t mounted_at_ms);

}  // namespace varmello::daemon
