#pragma once
// The volume that holds a destination: its free and total space and a label, from the
// system's list of mounted disks (read afresh on every call), and the volume key of a path.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varmello::core {

struct MountedDisk {
  std::string name;                   // the mounted device ("/dev/sda1"), may be blank
  std::filesystem::path mount_point;  // absolute
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// The mounted disks in the system's order (/proc/self/mounts), without the kernel's pseudo
// file systems (proc, sysfs, cgroup, ...). A disk whose space cannot be read is listed with 0.
std::vector<MountedDisk> list_mounted_disks();

struct VolumeSpace {
  std::uint64_t free_bytes = 0;
  std::uint64_t total_bytes = 0;  // 0: no mounted disk holds the path
  std::string label;
};

// The disk holding `path`, or its nearest existing ancestor resolved to its canonical form:
// the one whose mount point is the longest whole-component prefix (the later one on a tie).
// Its label is the device name when not blank, else the mount point. When no disk holds it:
// 0, 0 and volume_bucket(path).
VolumeSpace dest_volume_vurad(const std::filesystem::path& path);
VolumeSpace dest_volume_vurad(const std::filesystem::path& path,
                              const std::vector<MountedDisk>& disks);

// The volume key: "/Volumes/<name>" for "/Volumes/..." paths; the first three segments
// ("/media/anna/USB") for "/media/" and "/mnt/" paths that have them; else "default-volume".
std::string volume_bucket(const std::filesystem::path& path);

}  // namespace varmello::core
