/*
 * Reads the kernel's mount list as text, splits it into lines and fields, and decodes each field
 * only after the split, so that an escaped blank cannot cut a field in two. Volume sizes come from
 * a separate statvfs call.
 */
#include "base/mount_table.h"

#include "base/file_io.h"
#include "base/syscall.h"

namespace varmello::base {

namespace {

// Turns each backslash with three octal digits into one byte: "\040" gives 0 * 64 + 4 * 8 + 0 =
// 32, a blank. A backslash without three such digits after it is kept as it stands.
std::string decode_mount_field(std::string_view field) {
  auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      // The loop's own step skips the fourth character.
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The next blank-separated field of `line`, advancing it.
std::string_view next_field(std::string_view& line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  std::size_t end = line.find_first_of(" \t");
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still taken; the text is then empty and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string_view device = next_field(line);
    std::string_view mount_point = next_field(line);
    std::string_view fs_type = next_field(line);
    // Fields are filled in order, so an empty third one covers every shorter line, blank lines
    // included.
    if (fs_type.empty()) continue;
    entries.push_back(MountEntry{decode_mount_field(device), decode_mount_field(mount_point),
                                 decode_mount_field(fs_type)});
  }
  return entries;
}

std::vector<MountEntry> read_mount_table() {
  auto table = read_file("/proc/self/mounts");
  if (!table) return {};
  return parse_mount_table(*table);
}

std::optional<VolumeSpace> volume_space(const std::filesystem::path& path) {
  auto space = sys::statvfs(path);
  if (!space) return std::nullopt;
  // Both counts are in units of f_frsize; widening them first keeps the product in 64 bits.
  return VolumeSpace{static_cast<std::uint64_t>(space->f_blocks) * space->f_frsize,
                     static_cast<std::uint64_t>(space->f_bavail) * space->f_frsize};
}

}  // namespace varmello::base
