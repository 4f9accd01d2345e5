#pragma once
// The system's table of mounted file systems (/proc/self/mounts), decoded, and the space of a
// mounted volume. Callers choose which file systems they count.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::base {

struct MountEntry {
  std::string device;
  std::filesystem::path mount_point;
  std::string fs_type;
};

// Parses mount-table text: one "device mount-point type options ..." line per mount; blanks,
// tabs, line feeds and backslashes in a field are written as a backslash and three octal
// digits. Lines with fewer than three fields are skipped.
std::vector<MountEntry> parse_mount_table(std::string_view text);

// The current process's mount table; empty when it cannot be read.
std::vector<MountEntry> read_mount_table();

struct VolumeSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // what an unprivileged user may still write
};

// The size and free space of the file system holding `path`, if statvfs answers.
std::optional<VolumeSpace> volume_space(const std::filesystem::path& path);

}  // namespace varmello::base
