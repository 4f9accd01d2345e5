#pragma once
// What a catalog or drive scan may read besides the tree it walks. A scan follows no symbolic
// link while it walks, but hashing a link's content reads whatever the link points to: a link
// inside the scanned folder could otherwise have the scan read files anywhere on the machine,
// the service's own (its databases, its secrets, its tokens) included, and store their hashes
// in the catalog. The bounds keep both scans inside the folder the user chose and out of the
// service's own folders. Nor do they read the files of the kernel's own file systems (/proc,
// /sys, ...): those hold live state, not stored content.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/walled_folders.h"
#include "vault/catalog/tree_walk.h"

namespace varmello::vault {

// The folders no scan reads: the service's own (configuration, data and vault folders), as
// canonical paths. The scan adds the vault's own folder itself.
struct ScanWalls {
  std::vector<std::filesystem::path> refused;
};

class ScanBounds {
 public:
  // `root`: the scan's root in canonical form; `vault_dir`: the vault's folder, refused too.
  ScanBounds(std::filesystem::path root, const ScanWalls& walls,
             const std::filesystem::path& vault_dir);

  // The root is one of the refused folders or lies inside one, by path or by its identity or
  // that of a folder above it (a second mount): nothing of it may be scanned.
  bool root_refused() const;
  // A folder met by the walk is one of the refused folders (or lies inside one): it is left out
  // with everything below it. Its path is the walked path, built from the canonical root without
  // following links, so it compares as a canonical path; its identity is the walk's own stat of
  // it (no further look-up: the folders above it were met on the way down from a root that
  // passed root_refused).
  bool folder_refused(const WalkedEntry& folder) const;
  // The path whose content a walked non-folder entry is hashed from: the entry itself when it
  // is a regular file; for a symbolic link, the canonical path of its target when that is a
  // regular file inside the root and outside every refused folder. Nothing when the entry's
  // content may not be read, a device, pipe or socket included (its row is then stored without
  // a hash). A file of a kernel file system (proc, sysfs, debugfs, tracefs, ...) is not read
  // either: its bytes are live state made at each read, not stored content, and reading one may
  // run through terabytes (/proc/self/pagemap, /proc/kcore) while its size says 0.
  std::optional<std::string> content_path(const WalkedEntry& entry) const;

 private:
  bool refused(const std::filesystem::path& canonical) const;
  // Whether the file system `device` (the one holding `path`) is one of the kernel's own; asked
  // of the system once per device and scan.
  bool on_kernel_file_system(dev_t device, const std::string& path) const;

  struct KernelDevices {
    std::mutex mutex;
    std::unordered_map<dev_t, bool> known;
  };

  std::filesystem::path root_;
  base::WalledFolders refused_;
  std::shared_ptr<KernelDevices> kernel_devices_ = std::make_shared<KernelDevices>();
};

// Fails the scan when its root lies inside the service's own folders.
inline constexpr std::string_view kRefusedScanRootMessage =
    "The service's own folders cannot be scanned: ";

}  // namespace varmello::vault
