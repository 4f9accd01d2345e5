#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace varmello::base {
namespace {

Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
  return sys::open(path, O_RDWR | O_CREAT, 0600);
}

}  // namespace

Result<FileLock> FileLock::try_lock(const std::filesystem::path& path) {
  UniqueFd fd = TRY(open_lock_file(path));
  auto locked = sys::flock(fd.get(), LOCK_EX | LOCK_NB);
  if (!locked) {
    if (sys::is_would_block(locked.error())) {
      return Error::conflict("lock " + path.string() + ": held by another process");
    }
    return std::move(locked).error();
  }
  return FileLock(path, std::move(fd));
}

Result<FileLock> FileLock::lock(const std::filesystem::path& path) {
  UniqueFd fd = TRY(open_lock_file(path));
  TRY(sys::flock(fd.get(), LOCK_EX));
  return FileLock(path, std::move(fd));
}

}  // namespace varmello::base
