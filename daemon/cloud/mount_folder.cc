#include "daemon/cloud/mount_folder.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "base/file_io.h"
#include "core/local_paths.h"
#include "daemon/cloud/host_without_login.h"

namespace varmello::daemon {

std::string cloud_mount_folder_name(std::string_view name) {
  std::string folder;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 'A' && byte <= 'Z') {
      folder += static_cast<char>(byte - 'A' + 'a');
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      folder += static_cast<char>(byte);
    } else {
      folder += '-';
      // The continuation bytes of one UTF-8 character belong to the same "-".
      while (byte >= 0xC0 && i + 1 < name.size() &&
             (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
        ++i;
      }
    }
  }
  const auto first = folder.find_first_not_of('-');
  if (first == std::string::npos) return {};
  folder.erase(0, first);
  // A file name holds at most 255 bytes: a longer connection name would make a folder that cannot
  // be created. The folder's name is ASCII, so any cut is a whole character.
  if (folder.size() > kCloudMountFolderNameMax) folder.resize(kCloudMountFolderNameMax);
  folder.erase(folder.find_last_not_of('-') + 1);
  return folder;
}

std::filesystem::path cloud_mount_base_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::error_code error;
  auto temporary = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temporary;
}

namespace {

// The name of one entry of a folder: not empty, not "." or "..", no "/" and no NUL.
bool is_single_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The folder of a connection whose name gives none. A caller chooses the id freely: one that
// is not a single entry name (a "../..", a "/") would put the folder outside "QuendrialCloud",
// so such an id gives its folder-name form, and one with nothing left a fixed name.
std::string folder_of_id(std::string_view id) {
  if (is_single_entry_name(id)) return std::string(id);
  std::string folder = cloud_mount_folder_name(id);
  return folder.empty() ? std::string("connection") : folder;
}

}  // namespace

std::filesystem::path cloud_mount_folder(const vault::CloudConnectionDto& connection,
                                         const std::filesystem::path& home) {
  if (auto own = core::clean_local_watch_path(connection.mount_local_dir)) return *own;
  std::string folder = cloud_mount_folder_name(connection.name);
  if (folder.empty()) folder = folder_of_id(connection.id);
  return home / "QuendrialCloud" / folder;
}

std::string cloud_mount_marker(const vault::CloudConnectionDto& connection,
                               std::uint64_t mounted_at_ms) {
  nlohmann::ordered_json marker = {
      {"connection_id", connection.id},
      {"host", host_without_login(connection.host)},
      {"mount_label", connection.mount_label},
      {"mounted_at_ms", mounted_at_ms},
      {"name", connection.name},
      {"provider", connection.provider},
      {"remote_path", connection.remote_path},
  };
  return marker.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

base::Result<void> prepare_cloud_mount_folder(const std::filesystem::path& folder,
                                              const vault::CloudConnectionDto& connection,
                                              std::uint64_t mounted_at_ms) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return base::Error::io("Failed to create mount folder " + folder.string() + ": " +
                           error.message());
  }
  // Through a temporary sibling: a mount cut short leaves the earlier marker whole, and a link
  // standing at the marker's name is replaced, never written through to the file it names.
  return base::write_file_atomic(folder / kCloudMountMarkerName,
                                 cloud_mount_marker(connection, mounted_at_ms));
}

}  // namespace varmello::daemon
