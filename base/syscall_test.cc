/*
 * Exercises the system-call layer against the real kernel: pipes, forked children and paths that
 * do not exist. The checks follow a failure from its errno value to the Error's kind, message and
 * recoverable code, and a descriptor or child process from creation to its release. Each test
 * makes its own pipe or children, so no test depends on another having run.
 */
#include "base/syscall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace varmello::base {
namespace {

TEST(SystemError, MapsErrnoToKindAndSystemText) {
  const std::tuple<int, ErrorKind, std::string_view> cases[] = {
      {ENOENT, ErrorKind::not_found, "open /x: No such file or directory (os error 2)"},
      {EACCES, ErrorKind::permission, "open /x: Permission denied (os error 13)"},
      {EPERM, ErrorKind::permission, "open /x: Operation not permitted (os error 1)"},
      {EEXIST, ErrorKind::conflict, "open /x: File exists (os error 17)"},
      {ENOSPC, ErrorKind::io, "open /x: No space left on device (os error 28)"},
      {EXDEV, ErrorKind::io, "open /x: Invalid cross-device link (os error 18)"},
  };
  for (const auto& [code, kind, text] : cases) {
    SCOPED_TRACE(code);
    Error error = system_error("open /x", code);
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.message(), "open /x");
    EXPECT_EQ(error.to_string(), text);
    EXPECT_EQ(os_error_code(error), code);
    // The code survives being wrapped by a caller.
    EXPECT_EQ(os_error_code(Error::io("copy failed").with_cause(error)), code);
  }
  EXPECT_EQ(os_error_code(Error::io("no system call here")), std::nullopt);
}

TEST(UniqueFd, ClosesOnScopeExitAndMove) {
  auto pipe = sys::pipe();
  ASSERT_TRUE(pipe) << pipe.error();
  // The number is saved first because the move leaves the source holding -1, and the later check
  // needs the descriptor's old number.
  int read_end = pipe->read_end.get();
  {
    UniqueFd moved = std::move(pipe->read_end);
    EXPECT_FALSE(pipe->read_end.valid());
    EXPECT_EQ(moved.get(), read_end);
  }
  // This holds only while nothing opens a descriptor in between, since the kernel hands out the
  // lowest free number again.
  EXPECT_EQ(::fcntl(read_end, F_GETFD), -1);  // closed
  EXPECT_NE(::fcntl(pipe->write_end.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(Syscalls, ReportFailuresAsErrors) {
  auto opened = sys::open("/nonexistent-dir/file", O_RDONLY);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), ErrorKind::not_found);
  EXPECT_EQ(opened.error().message(), "open /nonexistent-dir/file");

  auto renamed = sys::rename("/nonexistent-a", "/nonexistent-b");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "rename /nonexistent-a to /nonexistent-b");

  auto space = sys::statvfs("/");
  ASSERT_TRUE(space) << space.error();
  EXPECT_GT(space->f_blocks, 0u);

  // The errno behind this -1 is whatever an earlier call left, so only the failure is checked, not
  // its kind.
  auto checked = sys::check_system_call("inotify_add_watch", -1);
  EXPECT_FALSE(checked);
  EXPECT_EQ(sys::check_system_call("inotify_add_watch", 3).value(), 3);
}

TEST(Syscalls, NonBlockingReadOfEmptyPipeWouldBlock) {
  auto pipe = sys::pipe();
  ASSERT_TRUE(pipe);
  // The write end stays open here, so a blocking read of the empty pipe would wait forever instead
  // of reporting end of file.
  ASSERT_TRUE(sys::set_nonblocking(pipe->read_end.get()));
  char buffer[8];
  auto read = sys::read(pipe->read_end.get(), buffer);
  ASSERT_FALSE(read);
  EXPECT_TRUE(sys::is_would_block(read.error()));
  ASSERT_TRUE(sys::write_all(pipe->write_end.get(), "hi"));
  EXPECT_EQ(sys::read(pipe->read_end.get(), buffer).value(), 2u);
}

TEST(Syscalls, WaitChildReportsExitCodeAndSignal) {
  pid_t exiting = ::fork();
  ASSERT_GE(exiting, 0);
  // _exit skips exit handlers and stdio flushing, so the child neither runs on into the remaining
  // tests nor prints inherited buffered output.
  if (exiting == 0) ::_exit(7);
  auto exited = sys::wait_child(exiting);
  ASSERT_TRUE(exited) << exited.error();
  EXPECT_EQ(exited->exit_code, 7);
  EXPECT_EQ(exited->signal, std::nullopt);

  pid_t sleeping = ::fork();
  ASSERT_GE(sleeping, 0);
  if (sleeping == 0) {
    ::pause();
    ::_exit(0);
  }
  // The child waits in pause(), so it is still running here however the two processes are
  // scheduled.
  EXPECT_EQ(sys::try_wait_child(sleeping).value(), std::nullopt);
  ASSERT_TRUE(sys::kill(sleeping, SIGKILL));
  auto killed = sys::wait_child(sleeping);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->exit_code, std::nullopt);
  EXPECT_EQ(killed->signal, SIGKILL);

  EXPECT_FALSE(sys::wait_child(sleeping));  // already reaped
}

}  // namespace
}  // namespace varmello::base
