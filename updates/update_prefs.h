#pragma once
// The update preferences, "update_prefs.json" in the configuration folder: how the automatic
// updater behaves, how often it checks, how many rollback copies stay and whether the running
// version is backed up before an update.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/state_file.h"

namespace varmello::updates {

inline constexpr std::string_view kUpdatePrefsFile = "update_prefs.json";

struct UpdatePrefsDto {
  std::string mode = "notify";  // "notify", "auto" or "manual"
  std::uint32_t check_interval_hours = 6;
  std::uint64_t keep_rollback_count = 3;
  bool auto_backup_before_update = true;
  friend bool operator==(const UpdatePrefsDto&, const UpdatePrefsDto&) = default;
};
VARMELLO_RECORD(UpdatePrefsDto, JDEF(mode), JDEF(check_interval_hours), JDEF(keep_rollback_count),
                JDEF(auto_backup_before_update));

UpdatePrefsDto normalize_update_prefs(UpdatePrefsDto prefs);
// The stored preferences, normalised, under base/state_file.h's rule: the defaults when the file
// is missing; a damaged file is set aside with a notice; one that cannot be read is an error.
base::Result<base::StateFileRead<UpdatePrefsDto>> read_update_prefs(
    const std::filesystem::path& dir);
// The same, with the defaults (and a warning) when the file cannot be read.
UpdatePrefsDto load_update_prefs(const std::filesystem::path& dir);
// Writes the normalised preferences over the file and answers them; refused while the file is
// there but cannot be read.
base::Result<UpdatePrefsDto> save_update_prefs(const std::filesystem::path& dir,
                                               UpdatePrefsDto prefs);

}  // namespace varmello::updates
