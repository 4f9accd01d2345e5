#include "sync/config/engine_lock.h"

#include <string>

#include "base/folder_owner.h"
#include "sync/config/settings_dir.h"
#include "sync/config/state_file_internal.h"

namespace varmello::sync {

base::Result<base::FileLock> lock_engine_settings_dir(const std::filesystem::path& directory) {
  TRY(base::check_folder_is_ours(directory, "sync settings folder", /*missing_is_fine=*/true));
  TRY(internal::make_directories(directory));
  const std::filesystem::path path = directory / kEngineLockFileName;
  auto lock = base::FileLock::try_lock(path);
  if (!lock && lock.error().kind() == base::ErrorKind::conflict) {
    // The holder's id tells the user which program to stop.
    const auto holder = base::FileLock::recorded_holder(path);
    return base::Error::conflict(
        "Egy másik program" + (holder ? " (folyamat " + std::to_string(*holder) + ")" : "") +
        " futtatja a mappaszinkronizálást ezen a beállítási mappán: " + directory.string());
  }
  if (!lock) {
    return base::Error(lock.error().kind(),
                       "Cannot lock the sync settings folder " + directory.string())
        .with_cause(lock.error());
  }
  // A failure to record the id only leaves a later refusal without it.
  (void)lock->record_holder();
  return lock;
}

}  // namespace varmello::sync
