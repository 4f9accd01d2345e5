/*
 * Decides whether a path touches a set of walled folders and turns a hit into a refusal. A raw
 * path goes through walls, which makes it canonical before walls_canonical asks folders_;
 * walls_canonical and inside_of expect a path that is canonical already. check_items tests the
 * sources first, then the destinations, and stops at the first refusal. A wall without folders
 * refuses nothing.
 */
#include "transfer/service_folder_wall.h"

#include <map>

#include "base/path_within.h"
#include "base/text.h"
#include "transfer/manager_state_internal.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer {

namespace fs = std::filesystem;

ServiceFolderWall::ServiceFolderWall(const std::vector<fs::path>& folders) : folders_(folders) {}

bool ServiceFolderWall::walls_canonical(const fs::path& canonical_path) const {
  return folders_.holds(canonical_path);
}

bool ServiceFolderWall::walls(const fs::path& path) const {
  // Tested first so that a wall without folders costs no path resolution on disk.
  if (folders_.empty()) return false;
  return walls_canonical(base::canonical_or_normal(path));
}

bool ServiceFolderWall::inside_of(const fs::path& canonical_folder) const {
  return folders_.encloses(canonical_folder);
}

base::Result<void> ServiceFolderWall::check(const fs::path& path) const {
  if (walls(path)) return service_folder_refusal(path);
  return base::ok();
}

base::Result<void> ServiceFolderWall::check_items(
    const std::vector<core::TransferItem>& items) const {
  if (folders_.empty()) return base::ok();
  for (const core::TransferItem& item : items) TRY(check(fs::path(item.source_path)));
  return check_destinations(items);
}

base::Result<void> ServiceFolderWall::check_destinations(
    const std::vector<core::TransferItem>& items) const {
  if (folders_.empty()) return base::ok();
  // Destinations share few folders: each folder is resolved once.
  std::map<fs::path, fs::path> resolved_folders;
  for (const core::TransferItem& item : items) {
    fs::path dest(item.dest_path);
    fs::path folder = dest.parent_path();
    auto found = resolved_folders.find(folder);
    if (found == resolved_folders.end()) {
      found = resolved_folders.emplace(folder, base::canonical_or_normal(folder)).first;
    }
    // A destination ending in a slash has no filename, and its parent_path is already the folder
    // itself: "/a/b/" gives "/a/b", so nothing is joined.
    fs::path canonical = dest.has_filename() ? found->second / dest.filename() : found->second;
    if (walls_canonical(canonical.lexically_normal())) return service_folder_refusal(dest);
  }
  return base::ok();
}

// Replaces the earlier wall as a whole; folders from a previous call are not kept.
void set_service_folders(TransferManager& manager, const std::vector<fs::path>& folders) {
  manager.state().wall = ServiceFolderWall(folders);
}

// Tests match the opening words of this message, so they must stay at its start.
base::Error service_folder_refusal(const fs::path& path) {
  return base::Error::invalid(
      "Az \u00e1tvitel nem \u00e9rintheti a szolg\u00e1ltat\u00e1s saj\u00e1t mapp\u00e1it "
      "(be\u00e1ll\u00edt\u00e1sok, kulcsok, adatok): " +
      base::path_to_text(path) +
      " (A transfer may not read from or write into the service's own configuration or data "
      "folders.)");
}

}  // namespace varmello::transfer
