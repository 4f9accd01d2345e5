#pragma once
// An exclusive advisory lock on a file (flock(2)), held for the life of the object. The lock file
// is created if missing and left in place when the lock is released: removing it would let a
// second process lock a fresh file while a third still holds the old one.
//
// flock locks belong to the open file description, so two FileLocks on the same path conflict
// even inside one process, and the kernel releases the lock when the holder dies (a crash
// never leaves a stale lock behind).
//
// A holder may record its process id in the file, so that a refused caller can name the process
// that holds it; the id of a holder that died stays there until the next holder records its own.
//
// Only the lock file itself is opened, locked and written: a symbolic link at its name is not
// followed, and anything but a regular file with one name (a folder, a pipe, a hard link to
// another file) is refused with an error of kind invalid_input naming the path, so that no
// holder's id is ever written over a file the name leads to.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/syscall.h"

namespace varmello::base {

class FileLock {
 public:
  // Takes the lock without waiting. A lock held elsewhere is an Error of kind conflict whose
  // message names the path ("lock <path>: held by another process").
  static Result<FileLock> try_lock(const std::filesystem::path& path);
  // Takes the lock, waiting for as long as another holder keeps it.
  static Result<FileLock> lock(const std::filesystem::path& path);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;  // closing the descriptor releases the lock

  const std::filesystem::path& path() const { return path_; }

  // Replaces the file's text with this process's id ("1234\n").
  Result<void> record_holder() const;
  // The process id that the holder of the lock on `path` recorded; none when the file is missing
  // or holds no id (the holder records none, or is just writing it).
  static std::optional<pid_t> recorded_holder(const std::filesystem::path& path);

  // try_lock, then record_holder (a failure to record only leaves a later refusal without the
  // id). A lock held elsewhere is an Error of kind conflict with the message `refusal` makes of
  // the id its holder recorded; any other failure has `failure` for its message and the
  // system's error for its cause.
  static Result<FileLock> take_naming_holder(
      const std::filesystem::path& path,
      const std::function<std::string(std::optional<pid_t>)>& refusal, std::string failure);

 private:
  FileLock(std::filesystem::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace varmello::base
