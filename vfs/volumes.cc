/*
 * Builds the list of places a user can open: the home folder, mounted disks, and folders below the
 * per-user media roots. system_volume_sources gathers the environment and the mount table into a
 * VolumeSources, and list_volumes turns such a record into entries, so the second step can be run
 * on made-up sources. Mounts are filtered twice, by file system and system area while reading,
 * then by path prefix while listing. One set of mount paths runs through all three stages, so the
 * first stage to claim a path decides how it appears.
 */
#include "vfs/volumes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/file_io.h"
#include "base/mount_table.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/file_system.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;

// File systems that hold no user storage, or that the commander reaches another way.
constexpr std::array<std::string_view, 17> kSkippedFileSystems = {
    "rootfs", "sysfs",    "proc",       "devtmpfs", "cgroup", "cgroup2",
    "pstore", "squashfs", "rpc_pipefs", "iso9660",  "devpts", "hugetlbfs",
    "mqueue", "tmpfs",    "nfs",        "nfs4",     "cifs",
};

// Mount points listed as disks never begin with these texts (plain prefixes: "/bootstrap" too).
constexpr std::array<std::string_view, 6> kSkippedMountPrefixes = {
    "/snap/", "/var/snap", "/sys", "/proc", "/boot", "/run/credentials",
};

// The closing slash limits these to mounts below the folder; a disk mounted at "/media" itself
// does not match.
constexpr std::array<std::string_view, 3> kRemovableMountPrefixes = {
    "/Volumes/",
    "/media/",
    "/run/media/",
};

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return text.starts_with(prefix); });
}

// Whether the kernel marks the block device behind `device` ("/dev/sdb1") removable; for a
// partition, the flag of the disk that holds it.
bool device_is_removable(const std::string& device) {
  if (!device.starts_with("/dev/")) return false;
  std::error_code code;
  // Resolves links under /dev to the real node, whose file name is the one used in
  // /sys/class/block.
  fs::path resolved = fs::canonical(device, code);
  if (code) return false;
  fs::path block = fs::path("/sys/class/block") / resolved.filename();
  fs::path real = fs::canonical(block, code);
  if (code) return false;
  // For sdb1 the resolved folder ends in "sdb/sdb1" and holds a "partition" file, so the flag is
  // read from "sdb/removable". A whole disk has the flag in its own folder.
  fs::path flag =
      fs::exists(real / "partition", code) ? real.parent_path() / "removable" : real / "removable";
  auto text = base::read_file_limited(flag, 64);
  return text && text->starts_with('1');
}

// Copies the value, since the text getenv points to may change with the environment. An unset
// variable gives no value, which differs from one set to nothing.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::vector<DiskRecord> read_disk_list() {
  std::vector<DiskRecord> disks;
  // Taken by non-const reference because the strings are moved out of each entry below; the file
  // system check must come before those moves.
  for (base::MountEntry& entry : base::read_mount_table()) {
    if (std::find(kSkippedFileSystems.begin(), kSkippedFileSystems.end(), entry.fs_type) !=
        kSkippedFileSystems.end()) {
      continue;
    }
    DiskRecord disk;
    disk.device_name = std::move(entry.device);
    disk.mount_point = std::move(entry.mount_point);
    disk.fs_type = std::move(entry.fs_type);
    const std::string& text = disk.mount_point.native();
    // /run is system space except for /run/media, where removable drives are mounted.
    bool system_area = text.starts_with("/sys") || text.starts_with("/proc") ||
                       (text.starts_with("/run") && !text.starts_with("/run/media"));
    if (system_area) continue;
    // Asked after the filters, so skipped mounts are never queried; a mount whose space cannot be
    // read is left out.
    auto space = base::volume_space(disk.mount_point);
    if (!space) continue;
    disk.total_bytes = space->total_bytes;
    disk.available_bytes = space->available_bytes;
    disk.removable = device_is_removable(disk.device_name);
    disks.push_back(std::move(disk));
  }
  return disks;
}

VolumeSources system_volume_sources() {
  VolumeSources sources;
  sources.home = environment("HOME");
  sources.userprofile = environment("USERPROFILE");
  sources.user = environment("USER");
  sources.disks = read_disk_list();
  return sources;
}

std::vector<core::VolumeInfo> list_volumes(const VolumeSources& sources) {
  std::vector<core::VolumeInfo> volumes;
  std::set<std::string> seen;

  // HOME wins whenever it is set. If it cannot be looked at, there is no home entry, and
  // USERPROFILE is not tried instead.
  std::optional<std::string> home = sources.home ? sources.home : sources.userprofile;
  if (home && base::sys::stat(*home)) {
    std::string text = base::path_to_text(*home);
    seen.insert(text);
    volumes.push_back({.id = "home",
                       .label = "Saját mappa",
                       .mount_path = text,
                       .uri = core::VfsUri::local(*home).canonical(),
                       .kind = core::VolumeKind::local_disk,
                       .fs_type = "home",
                       .is_online = true,
                       .is_removable = false});
  }

  for (std::size_t number = 0; number < sources.disks.size(); ++number) {
    const DiskRecord& disk = sources.disks[number];
    std::string text = base::path_to_text(disk.mount_point);
    // A disk mounted at the home path, or a second mount on the same path, is dropped here. The
    // path is recorded even when the prefix check below then rejects the disk.
    if (text.empty() || !seen.insert(text).second) continue;
    if (starts_with_any(text, kSkippedMountPrefixes)) continue;
    bool removable = disk.removable || starts_with_any(text, kRemovableMountPrefixes);
    std::string label(base::trim_white_space(disk.device_name));
    if (label.empty()) label = text == "/" ? "Rendszerlemez (/)" : text;
    // The id uses the position in sources.disks, so skipped disks leave gaps: if disk 0 is
    // filtered out, the first one listed is "disk-1".
    volumes.push_back(
        {.id = "disk-" + std::to_string(number),
         .label = std::move(label),
         .mount_path = text,
         .uri = core::VfsUri::local(disk.mount_point).canonical(),
         .kind = removable ? core::VolumeKind::removable_usb : core::VolumeKind::local_disk,
         .fs_type = disk.fs_type,
         .total_bytes = disk.total_bytes,
         .available_bytes = disk.available_bytes,
         .is_online = true,
         .is_removable = removable});
  }

  if (sources.user && base::is_valid_utf8(*sources.user)) {
    for (const fs::path& root : sources.media_roots) {
      fs::path folder = root / *sources.user;
      auto reader = FolderReader::open(folder);
      if (!reader) continue;
      std::size_t number = 0;
      while (auto entry = reader->next()) {
        // Advances for each entry read, including files and duplicates skipped below, so these ids
        // can have gaps as well.
        std::size_t this_number = number++;
        fs::path path = folder / entry->name;
        auto info = base::sys::stat(path);
        if (!info || !S_ISDIR(info->st_mode)) continue;
        std::string text = base::path_to_text(path);
        // A drive already listed from the mount table keeps that entry, which carries its sizes
        // and real file system; this stage adds folders the table did not supply.
        if (!seen.insert(text).second) continue;
        volumes.push_back({.id = "linux-ext-" + std::to_string(this_number),
                           .label = base::lossy_utf8(entry->name),
                           .mount_path = text,
                           .uri = core::VfsUri::local(path).canonical(),
                           .kind = core::VolumeKind::removable_usb,
                           .fs_type = "external",
                           .is_online = true,
                           .is_removable = true});
      }
    }
  }
  return volumes;
}

std::vector<core::VolumeInfo> list_volumes() { return list_volumes(system_volume_sources()); }

}  // namespace varmello::vfs
