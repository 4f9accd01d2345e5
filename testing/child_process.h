#pragma once
// For tests: an outside program that runs beside the test (a provider, a message bus), with its
// standard output read line by line; stopped (SIGTERM, then SIGKILL) and reaped on destruction.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varmello::testing {

class ChildProcess {
 public:
  // Starts `argv[0]` (looked up on PATH) with `env` added to the test's environment. Throws
  // std::runtime_error when it cannot be started.
  // `stdin_text` is written to its standard input, which is then closed (/dev/null without).
  ChildProcess(std::vector<std::string> argv,
               std::vector<std::pair<std::string, std::string>> env = {},
               std::optional<std::string> stdin_text = std::nullopt);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output (without its line end), or none when the program closed
  // its output or `timeout` passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

}  // namespace varmello::testing
