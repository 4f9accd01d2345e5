/*
 * Screens locations before the file routes act on them. Two functions refuse a location with an
 * error result, and the other two turn a location text into a local path and ask the walled
 * folders about a write there. They keep no state between calls.
 */
#include "daemon/files/file_location_internal.h"

#include <system_error>

#include "base/text.h"
#include "core/vfs_uri.h"

namespace varmello::daemon {

base::Result<void> refuse_special_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // An unreadable status passes just like a missing path, so a refusal needs a known type.
  if (error || !std::filesystem::exists(status)) return base::ok();
  if (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)) {
    return base::ok();
  }
  return base::Error::invalid("Not a regular file: " + base::path_to_text(path));
}

base::Result<void> refuse_nul_bytes(std::string_view location) {
  if (location.find('\0') != std::string_view::npos) {
    return base::Error::invalid("Path contains a NUL byte");
  }
  return base::ok();
}

std::optional<std::filesystem::path> local_path_of(std::string_view uri) {
  auto parsed = core::VfsUri::parse(uri);
  if (!parsed) return std::nullopt;
  return parsed->as_local_path();
}

bool save_lands_in_service_folders(const base::WalledFolders& walls, std::string_view uri) {
  const auto path = local_path_of(uri);
  // A text that does not parse or is not local gives false, and the walls are not asked.
  return path && walls.receives_write(*path);
}

}  // namespace varmello::daemon
