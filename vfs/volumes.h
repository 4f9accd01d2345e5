#pragma once
// The volume list: the places the file commander starts browsing from. The user's home folder,
// the machine's mounted disks and the folders mounted for the user under the media folders,
// read afresh on every call. Blocks (it asks every mounted disk for its space); callers run it
// on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/listing.h"

namespace varmello::vfs {

// One mounted file system that holds storage, as the system reports it.
struct DiskRecord {
  std::string device_name;
  std::string fs_type;
  std::filesystem::path mount_point;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool removable = false;
};

// The mount table without pseudo, virtual, optical, network and memory file systems and without
// mount points below "/sys", "/proc" and "/run" (except "/run/media"), in mount-table order,
// with the space of each disk.
std::vector<DiskRecord> read_disk_list();

// What the list is made from; tests build it by hand.
struct VolumeSources {
  std::optional<std::string> home;         // HOME
  std::optional<std::string> userprofile;  // USERPROFILE, used when HOME is not set
  std::optional<std::string> user;         // USER, names the media folders
  std::vector<DiskRecord> disks;
  // The folders holding the per-user media folders.
  std::vector<std::filesystem::path> media_roots = {"/media", "/run/media"};
};

// The sources of this machine: the environment and read_disk_list().
VolumeSources system_volume_sources();

// The home volume, then the disks, then the media folders' entries; a mount path is listed
// once. Never fails: a source that cannot be read adds nothing.
std::vector<core::VolumeInfo> list_volumes(const VolumeSources& sources);
std::vector<core::VolumeInfo> list_volumes();

}  // namespace varmello::vfs
