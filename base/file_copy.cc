#include "base/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "base/file_io.h"
#include "base/syscall.h"

namespace varmello::base {

Result<void> fsync_file(const std::filesystem::path& file) {
  UniqueFd fd = TRY(sys::open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return sys::fsync(fd.get());
}

namespace {

// The copy takes the source's permission and sticky bits, as `cp` does, without set-user-id and
// set-group-id: a copy never runs with its owner's or group's rights. Narrowed to `kept` when
// the caller asks (base/file_io.h).
Result<void> keep_safe_mode(const std::filesystem::path& copy, std::optional<mode_t> kept) {
  UniqueFd fd = TRY(sys::open(copy, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const struct stat info = TRY(sys::fstat(fd.get()));
  if ((info.st_mode & (S_ISUID | S_ISGID)) != 0) {
    TRY(sys::fchmod(fd.get(), info.st_mode & 01777));
  }
  return narrow_to_replaced_mode(fd.get(), kept);
}

}  // namespace

Result<void> copy_file_atomic_via(const std::filesystem::path& source,
                                  const std::filesystem::path& target,
                                  const std::filesystem::path& temporary, CopyDurability durability,
                                  ReplacedFileMode replaced) {
  auto failed = [&](Error why) {
    return Error(why.kind(), "copy " + source.native() + " to " + target.native())
        .with_cause(std::move(why));
  };
  // Whatever stands at the temporary name is removed and the copy made as a new file (O_EXCL):
  // writing over it would follow a link planted there to the file it points to.
  std::error_code error;
  std::filesystem::remove(temporary, error);
  const std::optional<mode_t> kept =
      replaced == ReplacedFileMode::narrows_the_copy ? replaced_file_mode(target) : std::nullopt;
  if (!error) {
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::none, error);
  }
  Result<void> placed = [&]() -> Result<void> {
    if (error) return system_error("copy into " + temporary.native(), error.value());
    TRY(keep_safe_mode(temporary, kept));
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
