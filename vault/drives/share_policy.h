#pragma once
// DriveSharePolicy: with whom a registered drive is shared and how much of it goes to the
// cloud, with per-path rules that override the drive-wide mode. Stored as compact JSON in
// drives.share_policy_json and carried under `share_policy` by other records.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

// The four modes. "inherit" is accepted by the file-rule update only, and never stored.
inline constexpr std::string_view kDriveModeOff = "off";
inline constexpr std::string_view kDriveModeStructureOnly = "structure_only";
inline constexpr std::string_view kDriveModeBackup = "backup";
inline constexpr std::string_view kDriveModeBackup3x = "backup_3x";

struct DriveSharePolicy {
  bool own_devices = false;
  std::vector<std::string> shared_device_ids;
  std::vector<std::string> shared_friend_subs;
  std::vector<std::string> shared_group_ids;
  std::vector<std::string> shared_org_ids;
  std::vector<std::string> shared_workspace_ids;
  bool cloud_sync_opt_in = false;
  std::string cloud_sync_mode;
  // Relative path → mode text. Unordered in meaning; kept sorted by key.
  std::map<std::string, std::string, std::less<>> file_rules;

  // The default policy: both flags false, no lists, no mode, no rules (drive mode "off").
  static DriveSharePolicy make_default() { return {}; }

  // The mode of the drive as a whole: the trimmed `cloud_sync_mode` when it is one of the four
  // modes exactly; else "structure_only" when opted in, "off" otherwise.
  std::string_view normalized_drive_mode() const;

  // The mode of one path: an exact rule, else the rule of the longest folder holding the path,
  // else the drive mode. A rule value that is not "backup", "backup_3x" or "structure_only"
  // means "off".
  std::string_view effective_mode_for_path(std::string_view rel_path) const;

  friend bool operator==(const DriveSharePolicy&, const DriveSharePolicy&) = default;
};
VARMELLO_RECORD(DriveSharePolicy, JDEF(own_devices), JDEF(shared_device_ids),
                JDEF(shared_friend_subs), JDEF(shared_group_ids), JDEF(shared_org_ids),
                JDEF(shared_workspace_ids), JDEF(cloud_sync_opt_in), JDEF(cloud_sync_mode),
                JDEF(file_rules));

// Whether `mode` is one of the four mode texts, byte for byte.
bool is_drive_mode(std::string_view mode);

}  // namespace varmello::vault
