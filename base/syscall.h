#pragma once
// The one thin layer over the system calls the program uses. Every call retries on EINTR where
// that is safe and turns a failure into an Error naming what was attempted, with the system's
// message as its cause. No code outside this file reads errno: a library that needs a call not
// listed here adds a wrapper here, or wraps its return value with `check_system_call`.

#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

// The Error for a failed system call: kind not_found for ENOENT, permission for EACCES and
// EPERM, conflict for EEXIST, io otherwise. Its message is `what` ("rename /a to /b"); its cause
// is the system's text for the code in the form "Invalid cross-device link (os error 18)", so
// that to_string() reads "rename /a to /b: Invalid cross-device link (os error 18)".
Error system_error(std::string_view what, int errno_value);

// The errno value a system_error carries (searched along the cause chain), for the few callers
// that must tell one failure from another (EXDEV on rename, ENOSPC).
std::optional<int> os_error_code(const Error& error);

// system_error for the errno the calling thread's last failed call left behind.
Error last_system_error(std::string_view what);

// A file descriptor that is closed when it goes out of scope. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int release();
  // Closes the held descriptor (ignoring close's result) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

namespace sys {

// Wraps the return value of a system call that signals failure with -1 and errno: on -1 gives
// last_system_error(what), otherwise the value. For calls this layer does not wrap yet
// (inotify_add_watch, ...), so that their callers never read errno themselves.
Result<long> check_system_call(std::string_view what, long return_value);

// open(2) with O_CLOEXEC added. Errors name the path.
Result<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode = 0666);
// close(2), reporting the error (a failed close can mean lost data on some file systems).
Result<void> close(UniqueFd fd);

// One read(2): the number of bytes read, 0 at end of file. EINTR is retried.
Result<std::size_t> read(int fd, std::span<char> buffer);
// Reads until end of file or until `max_bytes` bytes were read.
Result<std::string> read_to_end(int fd, std::size_t max_bytes);
// One write(2): the number of bytes written. EINTR is retried.
Result<std::size_t> write(int fd, std::string_view bytes);
// Writes every byte, looping over short writes.
Result<void> write_all(int fd, std::string_view bytes);

Result<void> fsync(int fd);
// Sets O_NONBLOCK on `fd` (a would-block read or write then fails with EAGAIN).
Result<void> set_nonblocking(int fd);
// Clears O_NONBLOCK on `fd`.
Result<void> set_blocking(int fd);
// Whether `error` is a would-block failure (EAGAIN/EWOULDBLOCK) of a non-blocking descriptor.
bool is_would_block(const Error& error);
// access(2): succeeds when the calling process may access `path` as `mode` (R_OK, X_OK, ...).
Result<void> access(const std::filesystem::path& path, int mode);
Result<void> fchmod(int fd, mode_t mode);
Result<struct stat> fstat(int fd);
// stat(2) follows symbolic links, lstat(2) does not.
Result<struct stat> stat(const std::filesystem::path& path);
Result<struct stat> lstat(const std::filesystem::path& path);
Result<struct statvfs> statvfs(const std::filesystem::path& path);

Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to);
Result<void> unlink(const std::filesystem::path& path);
// mkdir(2) of one directory; an existing entry is an error of kind conflict (EEXIST).
Result<void> mkdir(const std::filesystem::path& path, mode_t mode = 0777);
// Opens a directory (O_RDONLY | O_DIRECTORY) and fsyncs it, making a rename in it durable.
Result<void> fsync_directory(const std::filesystem::path& directory);

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
// pipe2(2) with O_CLOEXEC and the extra `flags` (O_NONBLOCK).
Result<Pipe> pipe(int flags = 0);

// poll(2): the number of ready descriptors; EINTR counts as zero ready, so callers loop.
Result<int> poll(std::span<pollfd> descriptors, int timeout_ms);

// kill(2); a negative pid names a process group.
Result<void> kill(pid_t pid, int signal);

// How a child ended.
struct ChildExit {
  std::optional<int> exit_code;  // set when the child exited
  std::optional<int> signal;     // set when a signal ended it
};
// waitpid(2) blocking until the child ends.
Result<ChildExit> wait_child(pid_t pid);
// waitpid(2) with WNOHANG: no value while the child still runs.
Result<std::optional<ChildExit>> try_wait_child(pid_t pid);

}  // namespace sys

// Positioned I/O and file-size, lock and time calls used by the transfer engine.
namespace sys {

// One pread(2) at `offset`: the number of bytes read, 0 at end of file. EINTR is retried.
Result<std::size_t> pread(int fd, std::span<char> buffer, std::uint64_t offset);
// Writes every byte at `offset` onwards with pwrite(2), looping over short writes.
Result<void> pwrite_all(int fd, std::string_view bytes, std::uint64_t offset);
// ftruncate(2): cuts or extends the file to `length` bytes.
Result<void> ftruncate(int fd, std::uint64_t length);
// flock(2) with `operation` (LOCK_EX, LOCK_SH, LOCK_UN, optionally | LOCK_NB). A lock held
// elsewhere under LOCK_NB is a would-block failure (is_would_block).
Result<void> flock(int fd, int operation);
// futimens(2) setting only the modification time; the access time is left alone.
Result<void> set_modification_time(int fd, const struct timespec& modified);
// rmdir(2): removes an empty directory.
Result<void> rmdir(const std::filesystem::path& path);
// posix_fadvise(2) over [offset, offset + length); length 0 means to the end of the file.
Result<void> fadvise(int fd, std::uint64_t offset, std::uint64_t length, int advice);

// madvise(2) over the whole pages inside [address, address + length).
Result<void> madvise(void* address, std::size_t length, int advice);

}  // namespace sys
}  // namespace varmello::base
