/*
 * Turns the stored mode and rule texts into one of the mode constants. A path lookup falls back to
 * the drive-wide mode only when no rule matches; a matching rule with an unusable value still
 * decides the result. The returned views refer to the constants, so they stay valid after the
 * policy is gone.
 */
#include "vault/drives/share_policy.h"

#include <array>

#include "base/text.h"

namespace varmello::vault {
namespace {

constexpr std::array<std::string_view, 4> kModes = {kDriveModeOff, kDriveModeBackup,
                                                    kDriveModeBackup3x, kDriveModeStructureOnly};

// The mode a rule's value gives; an unusable value means "off", never a fallback.
std::string_view rule_mode(std::string_view value) {
  const std::string_view trimmed = base::trim_white_space(value);
  for (std::string_view mode : {kDriveModeBackup, kDriveModeBackup3x, kDriveModeStructureOnly}) {
    if (trimmed == mode) return mode;
  }
  return kDriveModeOff;
}

std::string_view strip_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

std::string_view strip_slashes(std::string_view text) {
  text = strip_leading_slashes(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_drive_mode(std::string_view mode) {
  for (std::string_view known : kModes) {
    if (mode == known) return true;
  }
  return false;
}

std::string_view DriveSharePolicy::normalized_drive_mode() const {
  const std::string_view trimmed = base::trim_white_space(cloud_sync_mode);
  for (std::string_view mode : kModes) {
    if (trimmed == mode) return mode;
  }
  return cloud_sync_opt_in ? kDriveModeStructureOnly : kDriveModeOff;
}

std::string_view DriveSharePolicy::effective_mode_for_path(std::string_view rel_path) const {
  const std::string_view path = strip_leading_slashes(base::trim_white_space(rel_path));
  if (file_rules.empty()) return normalized_drive_mode();
  // Keys are compared as stored, while the path has lost its outer white space and leading
  // slashes: a rule "/docs" misses the path "docs" here and can match only as a folder below.
  if (auto exact = file_rules.find(path); exact != file_rules.end()) {
    return rule_mode(exact->second);
  }
  const std::string* winner = nullptr;
  std::size_t winner_length = 0;
  for (const auto& [key, value] : file_rules) {
    const std::string_view folder = strip_slashes(base::trim_white_space(key));
    const std::size_t n = folder.size();
    // The length check comes first so that path[n] exists, and the slash test keeps "docs" from
    // covering "docs2/a.txt". Between keys that strip to the same folder, the first in map order
    // stays.
    if (n > 0 && n < path.size() && path.starts_with(folder) && path[n] == '/' &&
        n > winner_length) {
      winner = &value;
      winner_length = n;
    }
  }
  return winner != nullptr ? rule_mode(*winner) : normalized_drive_mode();
}

}  // namespace varmello::vault
