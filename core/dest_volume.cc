#include "core/dest_volume.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "base/file_io.h"
#include "base/mount_table.h"
#include "base/syscall.h"
#include "base/text.h"

namespace varmello::core {
namespace {

namespace fs = std::filesystem;

// Kernel and virtual file systems that hold no user files.
constexpr std::array<std::string_view, 22> kPseudoFileSystems = {
    "autofs",    "binfmt_misc", "bpf",      "cgroup",   "cgroup2",    "configfs",
    "debugfs",   "devpts",      "devtmpfs", "efivarfs", "fusectl",    "hugetlbfs",
    "mqueue",    "nsfs",        "proc",     "pstore",   "rpc_pipefs", "securityfs",
    "selinuxfs", "squashfs",    "sysfs",    "tracefs",
};

bool is_component_prefix(const fs::path& prefix, const fs::path& path) {
  auto [prefix_end, path_end] =
      std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
  // A trailing empty component ("/mnt/a/") is no part of the comparison.
  for (; prefix_end != prefix.end(); ++prefix_end) {
    if (!prefix_end->empty()) return false;
  }
  return true;
}

fs::path resolve_existing(const fs::path& path) {
  std::error_code error;
  fs::path current = path;
  while (!fs::exists(fs::status(current, error))) {
    if (!current.has_relative_path()) break;
    fs::path parent = current.parent_path();
    if (parent == current || parent.empty()) break;
    current = parent;
  }
  fs::path canonical = fs::canonical(current, error);
  return error ? current : canonical;
}

}  // namespace

std::vector<MountedDisk> list_mounted_disks() {
  std::vector<MountedDisk> disks;
  for (base::MountEntry& entry : base::read_mount_table()) {
    if (std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), entry.fs_type) !=
        kPseudoFileSystems.end()) {
      continue;
    }
    MountedDisk disk{.name = std::move(entry.device), .mount_point = std::move(entry.mount_point)};
    if (!disk.mount_point.is_absolute()) continue;
    if (auto space = base::volume_space(disk.mount_point)) {
      disk.total_bytes = space->total_bytes;
      disk.available_bytes = space->available_bytes;
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

VolumeSpace dest_volume_vurad(const fs::path& path) {
  return dest_volume_vurad(path, list_mounted_disks());
}

VolumeSpace dest_volume_vurad(const fs::path& path, const std::vector<MountedDisk>& disks) {
  fs::path resolved = resolve_existing(path);
  const MountedDisk* best = nullptr;
  for (const MountedDisk& disk : disks) {
    if (!is_component_prefix(disk.mount_point, resolved)) continue;
    if (best == nullptr || disk.mount_point.native().size() >= best->mount_point.native().size()) {
      best = &disk;
    }
  }
  if (best == nullptr) return VolumeSpace{0, 0, volume_bucket(path)};
  std::string label = base::trim_white_space(best->name).empty()
                          ? base::path_to_text(best->mount_point)
                          : best->name;
  return VolumeSpace{best->available_bytes, best->total_bytes, std::move(label)};
}

std::string volume_bucket(const fs::path& path) {
  std::string text = base::path_to_text(path);
  auto parts = base::split(text, '/');
  if (text.starts_with("/Volumes/")) return "/Volumes/" + std::string(parts[2]);
  if ((text.starts_with("/media/") || text.starts_with("/mnt/")) && parts.size() >= 4) {
    return "/" + std::string(parts[1]) + "/" + std::string(parts[2]) + "/" + std::string(parts[3]);
  }
  return "default-volume";
}

}  // namespace varmello::core
