/*
 * Makes sure the folder is fit to use, then takes its lock, passing a failed step straight to the
 * caller as an error.
 */
#include "sync/config/engine_lock.h"

#include <string>

#include "base/folder_owner.h"
#include "sync/config/settings_dir.h"
#include "sync/config/state_file_internal.h"

namespace varmello::sync {

base::Result<base::FileLock> lock_engine_settings_dir(const std::filesystem::path& directory) {
  // The check comes before anything is made or opened in the folder; a missing folder passes it
  // and is made next.
  TRY(base::check_folder_is_ours(directory, "sync settings folder", /*missing_is_fine=*/true));
  TRY(internal::make_directories(directory));
  // The holder's id tells the user which program to stop.
  return base::FileLock::take_naming_holder(
      directory / kEngineLockFileName,
      [&](std::optional<pid_t> holder) {
        return "Egy másik program" +
               (holder ? " (folyamat " + std::to_string(*holder) + ")" : std::string()) +
               " futtatja a mappaszinkronizálást ezen a beállítási mappán: " + directory.string();
      },
      "Cannot lock the sync settings folder " + directory.string());
}

}  // namespace varmello::sync
