/*
 * Runs a program in its own process group with a pipe on its standard output. The constructor
 * spawns it and feeds it any input text before returning; read_line then gathers raw chunks in
 * buffered_ and cuts lines out of them; the destructor ends the group and reaps the child. The
 * pipe's read end in stdout_fd_ and the process id in pid_ link these steps.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace varmello::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::vector<std::pair<std::string, std::string>> env,
                           std::optional<std::string> stdin_text) {
  int pipe_fds[2];
  // Close-on-exec keeps these descriptors out of the started program; the dup2 actions below give
  // it copies without that flag as its 0 and 1.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int input_fds[2] = {-1, -1};
  if (stdin_text && ::pipe2(input_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    // The "=" keeps an override of PATH from also dropping an entry such as PATH_EXTRA=x.
    for (const auto& [name, value] : env) replaced |= text.starts_with(name + "=");
    if (!replaced) environment.push_back(std::move(text));
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> argv_pointers;
  for (auto& arg : argv) argv_pointers.push_back(arg.data());
  argv_pointers.push_back(nullptr);
  std::vector<char*> env_pointers;
  for (auto& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, input_fds[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid, which is what lets the destructor
  // signal -pid_.
  posix_spawnattr_setpgroup(&attributes, 0);
  int failed = ::posix_spawnp(&pid_, argv_pointers[0], &actions, &attributes, argv_pointers.data(),
                              env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (stdin_text) {
    ::close(input_fds[0]);
    if (failed == 0) {
      std::size_t written = 0;
      while (written < stdin_text->size()) {
        ssize_t put =
            ::write(input_fds[1], stdin_text->data() + written, stdin_text->size() - written);
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
      }
    }
    ::close(input_fds[1]);
  }
  // The destructor does not run when a constructor throws, so the read end is closed by hand.
  // posix_spawnp returns the error number itself, hence strerror(failed) and not errno.
  if (failed != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  }
  stdout_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGTERM);
    // 200 checks 10 ms apart give the child about two seconds to exit before SIGKILL.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ::usleep(10'000);
    }
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    // Cut to whole milliseconds, so 0.6 ms left counts as 0 and ends the wait. A line already
    // buffered is returned above even with a zero timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{.fd = stdout_fd_, .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t got = ::read(stdout_fd_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace varmello::testing
