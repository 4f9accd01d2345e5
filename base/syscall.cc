/*
 * Wraps POSIX calls so that a failure comes back as an Error: the message names the call, often
 * with its path, and the cause holds the errno text, from which os_error_code recovers the number.
 * Many calls that a signal can interrupt are repeated by retry_on_interrupt; close and poll treat
 * EINTR in their own way. Descriptors opened here are handed out as UniqueFd with close-on-exec
 * set, while functions taking a plain int leave it open.
 */
#include "base/syscall.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace varmello::base {
namespace {

// describe_errno writes this marker and os_error_code searches for it, so a change to the format
// must be made in both.
constexpr std::string_view kOsErrorMarker = " (os error ";

ErrorKind kind_for_errno(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission;
    case EEXIST:
      return ErrorKind::conflict;
    default:
      return ErrorKind::io;
  }
}

std::string describe_errno(int errno_value) {
  char buffer[256];
  // The GNU strerror_r returns a pointer to the text, which may or may not be `buffer`.
  const char* text = ::strerror_r(errno_value, buffer, sizeof buffer);
  std::string description = text;
  description += kOsErrorMarker;
  description += std::to_string(errno_value);
  description += ')';
  return description;
}

std::string path_text(const std::filesystem::path& path) { return path.native(); }

// Runs `call` again while it fails with EINTR.
template <class Call>
auto retry_on_interrupt(Call call) {
  // `call` must report failure as -1 with errno set; a function that returns its error number, as
  // posix_fadvise does, would not be retried here.
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

// Both levels get the same kind. For "open /x" and ENOENT the message is "open /x" and the cause
// ends in " (os error 2)".
Error system_error(std::string_view what, int errno_value) {
  ErrorKind kind = kind_for_errno(errno_value);
  return Error(kind, std::string(what)).with_cause(Error(kind, describe_errno(errno_value)));
}

Error last_system_error(std::string_view what) { return system_error(what, errno); }

// Goes from the outermost error inwards and returns the first number found. A message ending in "
// (os error 13)" gives 13; one without the marker, or with anything but digits before the last
// bracket, is passed over.
std::optional<int> os_error_code(const Error& error) {
  for (const Error* current = &error; current != nullptr; current = current->cause()) {
    std::string_view message = current->message();
    std::size_t marker = message.rfind(kOsErrorMarker);
    if (marker == std::string_view::npos || !message.ends_with(')')) continue;
    std::string_view digits = message.substr(marker + kOsErrorMarker.size());
    digits.remove_suffix(1);
    int code = 0;
    auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (status == std::errc() && end == digits.data() + digits.size()) return code;
  }
  return std::nullopt;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// A negative value means no descriptor, so nothing is closed then. `fd` must not be the descriptor
// already held, which would be closed and then kept as if open.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace sys {

Result<long> check_system_call(std::string_view what, long return_value) {
  if (return_value == -1) return last_system_error(what);
  return return_value;
}

// `mode` matters only when the flags can create a file. O_CLOEXEC is added to the caller's flags
// so that a program started by exec does not inherit the descriptor.
Result<UniqueFd> open(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd = retry_on_interrupt([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) return last_system_error("open " + path_text(path));
  return UniqueFd(fd);
}

// Takes over the descriptor and releases it before closing, so that `fd` does not close it a
// second time. EINTR counts as success.
Result<void> close(UniqueFd fd) {
  // close(2) must not be retried on EINTR on Linux: the descriptor is already gone.
  if (::close(fd.release()) != 0 && errno != EINTR) return last_system_error("close");
  return ok();
}

Result<std::size_t> read(int fd, std::span<char> buffer) {
  ssize_t count = retry_on_interrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (count < 0) return last_system_error("read");
  return static_cast<std::size_t>(count);
}

// Stops at `max_bytes` without an error, so a result of exactly that length may have been cut
// short.
Result<std::string> read_to_end(int fd, std::size_t max_bytes) {
  std::string bytes;
  // A regular file's size is known: one allocation instead of doubling copies.
  if (auto info = fstat(fd); info && S_ISREG(info->st_mode) && info->st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(info->st_size), max_bytes));
  }
  char buffer[64 * 1024];
  while (bytes.size() < max_bytes) {
    // With a limit of 100000 bytes, the first read asks for 65536 and, if that is filled, the next
    // for 34464.
    std::size_t wanted = std::min(sizeof buffer, max_bytes - bytes.size());
    std::size_t count = TRY(read(fd, std::span<char>(buffer, wanted)));
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return bytes;
}

Result<std::size_t> write(int fd, std::string_view bytes) {
  ssize_t count = retry_on_interrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
  if (count < 0) return last_system_error("write");
  return static_cast<std::size_t>(count);
}

// A single write may take only part of the bytes, so the rest is offered again. After an error,
// what was already written stays written.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t count = TRY(write(fd, bytes));
    bytes.remove_prefix(count);
  }
  return ok();
}

Result<void> fsync(int fd) {
  if (retry_on_interrupt([&] { return ::fsync(fd); }) != 0) return last_system_error("fsync");
  return ok();
}

// The present flags are read first so that the others survive. The flag belongs to the open file
// description, so duplicates of `fd` change with it.
Result<void> set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return last_system_error("fcntl O_NONBLOCK");
  }
  return ok();
}

Result<void> set_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return last_system_error("fcntl ~O_NONBLOCK");
  }
  return ok();
}

bool is_would_block(const Error& error) {
  std::optional<int> code = os_error_code(error);
  return code == EAGAIN || code == EWOULDBLOCK;
}

Result<void> access(const std::filesystem::path& path, int mode) {
  if (::access(path.c_str(), mode) != 0) return last_system_error("access " + path_text(path));
  return ok();
}

Result<void> fchmod(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return last_system_error("fchmod");
  return ok();
}

Result<struct stat> fstat(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_system_error("fstat");
  return info;
}

Result<struct stat> stat(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_system_error("stat " + path_text(path));
  return info;
}

Result<struct stat> lstat(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_system_error("lstat " + path_text(path));
  return info;
}

Result<struct statvfs> statvfs(const std::filesystem::path& path) {
  struct statvfs info {};
  if (retry_on_interrupt([&] { return ::statvfs(path.c_str(), &info); }) != 0) {
    return last_system_error("statvfs " + path_text(path));
  }
  return info;
}

Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return last_system_error("rename " + path_text(from) + " to " + path_text(to));
  }
  return ok();
}

Result<void> unlink(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_system_error("unlink " + path_text(path));
  return ok();
}

Result<void> mkdir(const std::filesystem::path& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return last_system_error("mkdir " + path_text(path));
  return ok();
}

// A file's own fsync does not cover its directory entry; syncing the directory makes a creation or
// rename in it last through a crash.
Result<void> fsync_directory(const std::filesystem::path& directory) {
  UniqueFd fd = TRY(open(directory, O_RDONLY | O_DIRECTORY));
  if (retry_on_interrupt([&] { return ::fsync(fd.get()); }) != 0) {
    return last_system_error("fsync " + path_text(directory));
  }
  return ok();
}

Result<Pipe> pipe(int flags) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | flags) != 0) return last_system_error("pipe");
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

Result<int> poll(std::span<pollfd> descriptors, int timeout_ms) {
  int ready = ::poll(descriptors.data(), descriptors.size(), timeout_ms);
  if (ready < 0) {
    // An interrupted wait looks like a timeout. Repeating it with the full timeout would lengthen
    // the wait, so a caller with a deadline works out the time left and polls again.
    if (errno == EINTR) return 0;
    return last_system_error("poll");
  }
  return ready;
}

Result<void> kill(pid_t pid, int signal) {
  if (::kill(pid, signal) != 0) return last_system_error("kill " + std::to_string(pid));
  return ok();
}

namespace {

// A child either exited or was killed by a signal, so one field is set and the other keeps its
// initial value.
ChildExit child_exit_from_status(int status) {
  ChildExit exit;
  if (WIFEXITED(status)) exit.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

}  // namespace

Result<ChildExit> wait_child(pid_t pid) {
  int status = 0;
  pid_t waited = retry_on_interrupt([&] { return ::waitpid(pid, &status, 0); });
  if (waited < 0) return last_system_error("waitpid " + std::to_string(pid));
  return child_exit_from_status(status);
}

// An empty optional means that the child is still running. Once an exit is returned the child has
// been reaped, and its pid must not be waited for again.
Result<std::optional<ChildExit>> try_wait_child(pid_t pid) {
  int status = 0;
  pid_t waited = retry_on_interrupt([&] { return ::waitpid(pid, &status, WNOHANG); });
  if (waited < 0) return last_system_error("waitpid " + std::to_string(pid));
  if (waited == 0) return std::optional<ChildExit>();
  return std::optional<ChildExit>(child_exit_from_status(status));
}

}  // namespace sys

namespace sys {

Result<std::size_t> pread(int fd, std::span<char> buffer, std::uint64_t offset) {
  ssize_t count = retry_on_interrupt([&] {
    return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  });
  if (count < 0) return last_system_error("read");
  return static_cast<std::size_t>(count);
}

// The offset moves with the bytes: if 4 of 10 bytes are written at 100, the other 6 go to 104. The
// descriptor's own position is not changed.
Result<void> pwrite_all(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    ssize_t count = retry_on_interrupt([&] {
      return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    });
    if (count < 0) return last_system_error("write");
    bytes.remove_prefix(static_cast<std::size_t>(count));
    offset += static_cast<std::uint64_t>(count);
  }
  return ok();
}

Result<void> ftruncate(int fd, std::uint64_t length) {
  if (retry_on_interrupt([&] { return ::ftruncate(fd, static_cast<off_t>(length)); }) != 0) {
    return last_system_error("ftruncate");
  }
  return ok();
}

// With LOCK_NB, a lock held elsewhere fails at once with an error that is_would_block recognises.
Result<void> flock(int fd, int operation) {
  if (retry_on_interrupt([&] { return ::flock(fd, operation); }) != 0) {
    return last_system_error("flock");
  }
  return ok();
}

Result<void> set_modification_time(int fd, const struct timespec& modified) {
  // The first entry is the access time, which UTIME_OMIT leaves as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (::futimens(fd, times) != 0) return last_system_error("futimens");
  return ok();
}

Result<void> rmdir(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return last_system_error("rmdir " + path_text(path));
  return ok();
}

Result<void> fadvise(int fd, std::uint64_t offset, std::uint64_t length, int advice) {
  // posix_fadvise returns the error number instead of setting errno.
  int code = ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), advice);
  if (code != 0) return system_error("posix_fadvise", code);
  return ok();
}

// Advises only pages lying wholly inside the range, since some advice discards contents and a
// partly covered page also holds a neighbour's bytes. With 4096-byte pages, address 5000 and
// length 10000, the start rounds up to 8192 and the end down from 15000 to 12288: one page. A
// range holding no whole page succeeds without a call.
Result<void> madvise(void* address, std::size_t length, int advice) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto start = (reinterpret_cast<std::uintptr_t>(address) + page - 1) / page * page;
  auto end = (reinterpret_cast<std::uintptr_t>(address) + length) / page * page;
  if (end <= start) return ok();
  if (::madvise(reinterpret_cast<void*>(start), end - start, advice) != 0) {
    return last_system_error("madvise");
  }
  return ok();
}

}  // namespace sys
}  // namespace varmello::base
