#pragma once
// For tests: a virtual X server (Xvfb) on a free display number, stopped on destruction.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/syscall.h"

namespace varmello::sync::testing {

class Xvfb {
 public:
  // Starts Xvfb with one screen of `geometry` ("640x480x24"), not resetting when its last client
  // goes (a reset refuses connections for a moment). The server picks a free display number
  // itself and writes it to a pipe (-displayfd), so tests running at once never share one.
  // display() is empty when it could not start.
  explicit Xvfb(const std::string& geometry = "640x480x24") {
    auto program = base::find_program("Xvfb");
    if (!program) return;
    auto channel = base::sys::pipe();
    if (!channel) return;
    int write_fd = channel->write_end.get();
    pid_t child = ::fork();
    if (child == 0) {
      ::fcntl(write_fd, F_SETFD, 0);  // the one descriptor the server keeps
      std::string fd_text = std::to_string(write_fd);
      ::execl(program->c_str(), "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0",
              geometry.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_ = child;
    channel->write_end = base::UniqueFd();
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd descriptor{channel->read_end.get(), POLLIN, 0};
      auto ready = base::sys::poll(std::span(&descriptor, 1), 100);
      if (!ready || *ready == 0) continue;
      char buffer[16];
      auto got = base::sys::read(channel->read_end.get(), buffer);
      if (!got || *got == 0) break;
      number.append(buffer, *got);
    }
    if (number.find('\n') == std::string::npos) {
      stop();
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace varmello::sync::testing
