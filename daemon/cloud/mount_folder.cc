#include "daemon/cloud/mount_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "base/syscall.h"
#include "core/local_paths.h"

namespace varmello::daemon {

namespace {

// Writes the marker in place (created or truncated), but only into a regular file of its own:
// the mount folder may be one that a cloud client fills, and a link put at the marker's name
// would have the marker truncate and overwrite whatever file it points to. Such a link is
// removed and the marker made in its place; a folder, FIFO, socket or device there is refused
// without being opened (opening a FIFO for writing waits for a reader for ever).
base::Result<void> write_marker_in_place(const std::filesystem::path& file, std::string_view text) {
  auto failed = [&](base::Error cause) {
    return base::Error(cause.kind(), "write " + file.string()).with_cause(std::move(cause));
  };
  if (auto standing = base::sys::lstat(file)) {
    if (S_ISLNK(standing->st_mode)) {
      if (auto removed = base::sys::unlink(file); !removed) return failed(removed.error());
    } else if (!S_ISREG(standing->st_mode)) {
      return failed(base::Error::conflict("not a regular file"));
    }
  }
  // O_NOFOLLOW and O_NONBLOCK: a link or FIFO put there meanwhile fails the open instead.
  auto opened = base::sys::open(
      file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (!opened) return failed(opened.error());
  base::UniqueFd fd = std::move(*opened);
  auto opened_kind = base::sys::fstat(fd.get());
  if (!opened_kind) return failed(opened_kind.error());
  if (!S_ISREG(opened_kind->st_mode)) return failed(base::Error::conflict("not a regular file"));
  if (auto written = base::sys::write_all(fd.get(), text); !written) {
    return failed(written.error());
  }
  if (auto closed = base::sys::close(std::move(fd)); !closed) return failed(closed.error());
  return base::ok();
}

}  // namespace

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
  const auto last = folder.find_last_not_of('-');
  return folder.substr(first, last - first + 1);
}

std::filesystem::path cloud_mount_base_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::error_code error;
  auto temporary = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temporary;
}

std::filesystem::path cloud_mount_folder(const vault::CloudConnectionDto& connection,
                                         const std::filesystem::path& home) {
  if (auto own = core::clean_local_watch_path(connection.mount_local_dir)) return *own;
  std::string folder = cloud_mount_folder_name(connection.name);
  if (folder.empty()) folder = connection.id;
  return home / "QuendrialCloud" / folder;
}

std::string cloud_mount_marker(const vault::CloudConnectionDto& connection,
                               std::uint64_t mounted_at_ms) {
  nlohmann::ordered_json marker = {
      {"connection_id", connection.id},
      {"host", connection.host},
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
  return write_marker_in_place(folder / kCloudMountMarkerName,
                               cloud_mount_marker(connection, mounted_at_ms));
}

}  // namespace varmello::daemon
