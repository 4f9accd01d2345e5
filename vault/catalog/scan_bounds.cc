#include "vault/catalog/scan_bounds.h"

#include <sys/stat.h>

#include <system_error>

#include "base/path_within.h"
#include "base/syscall.h"

namespace varmello::vault {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> refused_folders(const ScanWalls& walls, const fs::path& vault_dir) {
  std::vector<fs::path> folders{vault_dir};
  folders.insert(folders.end(), walls.refused.begin(), walls.refused.end());
  return folders;
}

}  // namespace

ScanBounds::ScanBounds(fs::path root, const ScanWalls& walls, const fs::path& vault_dir)
    : root_(std::move(root)), refused_(refused_folders(walls, vault_dir)) {}

bool ScanBounds::refused(const fs::path& canonical) const { return refused_.holds(canonical); }

bool ScanBounds::root_refused() const { return refused(root_); }

bool ScanBounds::folder_refused(const WalkedEntry& folder) const {
  if (refused_.empty()) return false;
  return base::path_is_within_any(fs::path(folder.path), refused_.paths()) ||
         refused_.is_walled(folder.status);
}

std::optional<std::string> ScanBounds::content_path(const WalkedEntry& entry) const {
  // Only a regular file is opened for its content: opening a device can itself act (a tape
  // rewinds, a watchdog starts, a terminal becomes ours), and opening a pipe wakes the program
  // waiting at its other end. Neither holds content to hash.
  if (S_ISREG(entry.status.st_mode)) return entry.path;
  if (!S_ISLNK(entry.status.st_mode)) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::canonical(fs::path(entry.path), error);
  if (error || !root_.is_absolute() || !base::path_is_within(target, root_) || refused(target)) {
    return std::nullopt;
  }
  auto status = base::sys::stat(target);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  return target.native();
}

}  // namespace varmello::vault
