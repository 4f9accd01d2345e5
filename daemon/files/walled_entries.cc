#include "daemon/files/walled_entries_internal.h"

#include <sys/stat.h>

#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/http/api_error.h"
#include "vfs/file_system.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

bool entry_touches_service_folders(const base::WalledFolders& walls, const fs::path& path) {
  // "dir/." and "dir/" name the folder itself.
  const fs::path entry = vfs::named_entry(path);
  const fs::path name = entry.filename();
  if (name.empty() || name == "." || name == ".." || !entry.has_parent_path()) {
    return walls.touches(base::canonical_or_normal(entry));
  }
  const fs::path folder = base::canonical_or_normal(entry.parent_path());
  if (auto info = base::sys::lstat(entry); info && S_ISLNK(info->st_mode)) {
    return walls.holds(folder);
  }
  return walls.touches(folder / name);
}

std::string change_in_service_folders_text(const fs::path& path) {
  return "A szolgáltatás saját fájljai és mappái (beállítások, kulcsok, adatok) nem törölhetők és "
         "nem nevezhetők át: " +
         base::path_to_text(path) +
         " (The service's own configuration and data files and folders cannot be deleted or "
         "renamed.)";
}

std::string folder_in_service_folders_text(const fs::path& folder) {
  return "A szolgáltatás saját mappáiban nem hozható létre mappa (beállítások, kulcsok, adatok): " +
         base::path_to_text(folder) +
         " (No folder can be made in the service's own configuration or data folders.)";
}

bool folder_lands_in_service_folders(const base::WalledFolders& walls, const fs::path& folder,
                                     std::string_view name) {
  return walls.holds(base::canonical_or_normal(folder) / std::string(name));
}

boost::asio::awaitable<std::optional<http::Response>> refuse_walled_entries(
    AppState& state, std::vector<std::string> uris) {
  auto judge = [&state, uris = std::move(uris)]() -> std::optional<fs::path> {
    const base::WalledFolders walls = service_folder_wall(state);
    for (const std::string& uri : uris) {
      const auto path = local_path_of(uri);
      if (path && entry_touches_service_folders(walls, *path)) return vfs::named_entry(*path);
    }
    return std::nullopt;
  };
  auto walled = co_await blocking_task(std::move(judge));
  if (!walled) co_return http::api_err(500, walled.error());
  if (!*walled) co_return std::nullopt;
  co_return http::api_err(403, change_in_service_folders_text(**walled));
}

}  // namespace varmello::daemon
