/*
 * Judges a folder from a single stat: existence first, then owner, then write permission, with the
 * first check that fails giving the error.
 */
#include "base/folder_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/syscall.h"

namespace varmello::base {

Result<void> check_folder_is_ours(const std::filesystem::path& folder, std::string_view what,
                                  bool missing_is_fine) {
  auto info = sys::stat(folder);
  if (!info) {
    if (missing_is_fine && info.error().kind() == ErrorKind::not_found) return ok();
    return std::move(info).error();
  }
  if (info->st_uid != ::geteuid()) {
    return Error::permission("The " + std::string(what) + " " + folder.native() +
                             " belongs to another user");
  }
  // Mode 0777 is refused but 01777 passes: the sticky bit keeps other users from removing or
  // renaming entries they do not own.
  if ((info->st_mode & S_IWOTH) != 0 && (info->st_mode & S_ISVTX) == 0) {
    return Error::permission("Other users may change the " + std::string(what) + " " +
                             folder.native());
  }
  return ok();
}

}  // namespace varmello::base
