#include "base/file_copy.h"

#include <fcntl.h>

#include <system_error>

#include "base/syscall.h"

namespace varmello::base {

Result<void> fsync_file(const std::filesystem::path& file) {
  UniqueFd fd = TRY(sys::open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return sys::fsync(fd.get());
}

Result<void> copy_file_atomic_via(const std::filesystem::path& source,
                                  const std::filesystem::path& target,
                                  const std::filesystem::path& temporary,
                                  CopyDurability durability) {
  auto failed = [&](Error why) {
    return Error(why.kind(), "copy " + source.native() + " to " + target.native())
        .with_cause(std::move(why));
  };
  // Whatever stands at the temporary name is removed and the copy made as a new file (O_EXCL):
  // writing over it would follow a link planted there to the file it points to.
  std::error_code error;
  std::filesystem::remove(temporary, error);
  if (!error) {
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::none, error);
  }
  Result<void> placed = [&]() -> Result<void> {
    if (error) return system_error("copy into " + temporary.native(), error.value());
    if (durability == CopyDurability::flushed) TRY(fsync_file(temporary));
    return sys::rename(temporary, target);
  }();
  if (!placed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return failed(std::move(placed).error());
  }
  if (durability == CopyDurability::flushed) {
    std::filesystem::path directory = target.parent_path();
    if (directory.empty()) directory = ".";
    auto synced = sys::fsync_directory(directory);
    if (!synced) return failed(std::move(synced).error());
  }
  return ok();
}

}  // namespace varmello::base
