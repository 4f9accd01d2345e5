#include "vault/catalog/scan_bounds.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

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

// The kernel's own file systems: their files are views of live state (processes, devices,
// tracing, control groups, firmware variables), which a content hash does not describe.
bool is_kernel_file_system_type(decltype(statfs::f_type) type) {
  switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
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
  if (S_ISREG(entry.status.st_mode)) {
    if (on_kernel_file_system(entry.status.st_dev, entry.path)) return std::nullopt;
    return entry.path;
  }
  if (!S_ISLNK(entry.status.st_mode)) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::canonical(fs::path(entry.path), error);
  if (error || !root_.is_absolute() || !base::path_is_within(target, root_) || refused(target)) {
    return std::nullopt;
  }
  auto status = base::sys::stat(target);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  if (on_kernel_file_system(status->st_dev, target.native())) return std::nullopt;
  return target.native();
}

bool ScanBounds::on_kernel_file_system(dev_t device, const std::string& path) const {
  std::lock_guard guard(kernel_devices_->mutex);
  auto known = kernel_devices_->known.find(device);
  if (known != kernel_devices_->known.end()) return known->second;
  // statfs only reads the file system's description; it never opens the file. A path the
  // system cannot describe (gone meanwhile) counts as on an ordinary file system, and the next
  // file of the device asks again.
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return false;
  const bool kernel = is_kernel_file_system_type(info.f_type);
  kernel_devices_->known.emplace(device, kernel);
  return kernel;
}

}  // namespace varmello::vault
