#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "base/text.h"

namespace varmello::base {
namespace {

// The lock file itself and nothing else: a symbolic link at its name is not followed (the pid a
// holder records would otherwise be written over the file it leads to), and only a regular file
// with no other name is taken (a hard link would have another file's text replaced the same way).
// O_NONBLOCK: a pipe put at the name is refused, not waited on.
Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
  const std::string shown = path_to_text(path);
  auto opened = sys::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (!opened) {
    if (os_error_code(opened.error()) == ELOOP) {
      return Error::invalid("A zárolófájl helyén szimbolikus link áll, nem követjük: " + shown +
                            " (The lock file is a symbolic link; it is not followed.)")
          .with_cause(std::move(opened).error());
    }
    return std::move(opened).error();
  }
  UniqueFd fd = std::move(*opened);
  const struct stat info = TRY(sys::fstat(fd.get()));
  if (!S_ISREG(info.st_mode)) {
    return Error::invalid("A zárolófájl nem közönséges fájl: " + shown +
                          " (The lock file is not a regular file.)");
  }
  if (info.st_nlink > 1) {
    return Error::invalid(
        "A zárolófájlnak más neve is van (hard link), nem írható felül: " + shown +
        " (The lock file has another name, a hard link; it is not "
        "written over.)");
  }
  TRY(sys::set_blocking(fd.get()));
  return fd;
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
  auto fd = sys::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return std::nullopt;
  if (auto info = sys::fstat(fd->get()); !info || !S_ISREG(info->st_mode)) return std::nullopt;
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
