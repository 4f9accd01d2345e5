#include "vault/catalog/scan_bounds.h"

#include <sys/stat.h>

#include <system_error>

#include "base/path_within.h"
#include "base/syscall.h"

namespace varmello::vault {
namespace fs = std::filesystem;

ScanBounds::ScanBounds(fs::path root, const ScanWalls& walls, const fs::path& vault_dir)
    : root_(std::move(root)) {
  const auto add = [&](const fs::path& folder) {
    if (folder.empty()) return;
    fs::path canonical = base::canonical_or_normal(folder);
    // A trailing separator leaves an empty last component, which path_is_within skips anyway.
    for (const fs::path& known : refused_) {
      if (known == canonical) return;
    }
    refused_.push_back(std::move(canonical));
  };
  add(vault_dir);
  for (const fs::path& folder : walls.refused) add(folder);
}

bool ScanBounds::refused(const fs::path& canonical) const {
  return base::path_is_within_any(canonical, refused_);
}

bool ScanBounds::root_refused() const { return refused(root_); }

bool ScanBounds::folder_refused(std::string_view path) const {
  return !refused_.empty() && refused(fs::path(std::string(path)));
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
