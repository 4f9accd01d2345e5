/*
 * Loads and stores the update preferences so that callers get values within their limits. Reading
 * and saving both pass through normalize_update_prefs, so a file edited by hand is corrected on
 * load, and what is saved is already in its final form.
 */
#include "updates/update_prefs.h"

#include <algorithm>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"

namespace varmello::updates {

UpdatePrefsDto normalize_update_prefs(UpdatePrefsDto prefs) {
  std::string mode(base::trim_white_space(prefs.mode));
  // Lowers ASCII letters only, independent of the locale, so " AUTO " is accepted as "auto". Any
  // other word falls back to "notify".
  std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  prefs.mode = (mode == "notify" || mode == "manual" || mode == "auto") ? mode : "notify";
  prefs.check_interval_hours = std::clamp<std::uint32_t>(prefs.check_interval_hours, 1, 168);
  // At least one rollback copy stays: 0 becomes 1, and 25 becomes 10.
  prefs.keep_rollback_count = std::clamp<std::uint64_t>(prefs.keep_rollback_count, 1, 10);
  return prefs;
}

base::Result<base::StateFileRead<UpdatePrefsDto>> read_update_prefs(
    const std::filesystem::path& dir) {
  auto read = TRY(base::read_state_file<UpdatePrefsDto>(dir / kUpdatePrefsFile));
  // Without a file the value is left as it came.
  if (read.present) read.value = normalize_update_prefs(std::move(read.value));
  return read;
}

UpdatePrefsDto load_update_prefs(const std::filesystem::path& dir) {
  auto read = read_update_prefs(dir);
  if (read) return std::move(read->value);
  base::log_warn("update preferences not read; defaults apply meanwhile",
                 {{"error", read.error()}});
  return UpdatePrefsDto{};
}

base::Result<UpdatePrefsDto> save_update_prefs(const std::filesystem::path& dir,
                                               UpdatePrefsDto prefs) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return base::Error::io("Cannot create " + dir.string() + ": " + error.message());
  // Normalised before writing, so the answer equals what a later load gives.
  prefs = normalize_update_prefs(std::move(prefs));
  // Through a temporary sibling: a write cut short never leaves a torn file behind. Keys of
  // another version are written back as they were.
  TRY(base::save_state_file(dir / kUpdatePrefsFile, prefs));
  return prefs;
}

}  // namespace varmello::updates
