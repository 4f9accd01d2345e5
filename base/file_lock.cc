#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string>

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

Result<void> FileLock::record_holder() const {
  const std::string text = std::to_string(::getpid()) + "\n";
  TRY(sys::ftruncate(fd_.get(), 0));
  return sys::pwrite_all(fd_.get(), text, 0);
}

std::optional<pid_t> FileLock::recorded_holder(const std::filesystem::path& path) {
  auto fd = sys::open(path, O_RDONLY);
  if (!fd) return std::nullopt;
  std::array<char, 32> buffer{};
  auto got = sys::pread(fd->get(), buffer, 0);
  if (!got) return std::nullopt;
  const std::string_view text(buffer.data(), *got);
  // Only a whole line counts: a holder that is just writing its id leaves none yet.
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  pid_t pid = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + end, pid);
  if (error != std::errc() || next != text.data() + end || pid <= 0) return std::nullopt;
  return pid;
}

Result<FileLock> FileLock::take_naming_holder(
    const std::filesystem::path& path,
    const std::function<std::string(std::optional<pid_t>)>& refusal, std::string failure) {
  auto lock = try_lock(path);
  if (!lock && lock.error().kind() == ErrorKind::conflict) {
    return Error::conflict(refusal(recorded_holder(path)));
  }
  if (!lock) return Error(lock.error().kind(), std::move(failure)).with_cause(lock.error());
  (void)lock->record_holder();
  return lock;
}

}  // namespace varmello::base
