#pragma once
// Writing restored files below the chosen folder. The relative path has passed
// sanitize_restore_rel_path; here the folders on the way are made and the destination is
// checked to stay below the target folder after symbolic links are resolved, so that a link
// inside the target cannot carry a restored file elsewhere.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/walled_folders.h"

namespace varmello::daemon {

// What a restored file does to an entry that stands at its name when it is put in place.
enum class AtRestoredName {
  replace,  // a file or a link there is replaced (not followed)
  keep,     // whatever is there stays, and the restored file is not written
};

// Writes `bytes` to `target_dir`/`rel_path` through a temporary sibling renamed onto the
// destination; under AtRestoredName::keep the rename never replaces anything, so an entry made
// at the name after the caller looked (while the file was downloaded) is kept. Returns whether the
// file was written: false only when it was kept out for such an entry. Fails with the system's
// message, with "Az útvonal a célmappán kívülre vezet" when a folder on the way leads out, or
// with kRestoreIntoServiceFolderMessage when the destination, or a folder on the way, lies
// inside one of `own_folders` (the service's own folders, by path and by identity): a target that
// holds them, such as the home folder, never has its restored files put over the service's files.
base::Result<bool> write_restored_file(const std::filesystem::path& target_dir,
                                       std::string_view rel_path, std::string_view bytes,
                                       const base::WalledFolders& own_folders = {},
                                       AtRestoredName at_name = AtRestoredName::replace);

inline constexpr std::string_view kRestoreIntoServiceFolderMessage =
    "A visszaállítás nem írhat a szolgáltatás saját mappáiba (beállítások, kulcsok, adatok)";

}  // namespace varmello::daemon
