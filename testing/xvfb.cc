/*
 * Forks an Xvfb process and learns its display number from a pipe that the server writes to. The
 * constructor repeats single attempts until one succeeds or they run out; each attempt that fails
 * after the fork stops its child first. An empty display therefore goes with no running server and
 * a stored reason.
 */
#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "base/process.h"

namespace varmello::testing {

Xvfb::Xvfb(XvfbOptions options) {
  for (int attempt = 1; attempt <= options.attempts; ++attempt) {
    if (start_once(options)) return;
    // Each attempt overwrites the reason, so the text left at the end names the last one: "attempt
    // 2: ..." after two failures.
    failure_ = "attempt " + std::to_string(attempt) + ": " + failure_;
  }
}

Xvfb::~Xvfb() { stop(); }

bool Xvfb::start_once(const XvfbOptions& options) {
  std::optional<std::filesystem::path> program = base::find_program("Xvfb");
  if (!program) {
    failure_ = "Xvfb is not installed (scripts/install-deps installs it)";
    return false;
  }
  int channel[2];
  // Close-on-exec keeps programs started by other threads from inheriting the write end, which
  // would hold the pipe open and hide the server's exit.
  if (::pipe2(channel, O_CLOEXEC) != 0) {
    failure_ = "no pipe for the display number";
    return false;
  }
  // Everything the child needs is made before the fork: after it, a child of a threaded
  // process may only make system calls.
  const std::string fd_text = std::to_string(channel[1]);
  std::vector<std::string> texts = {program->string(), "-displayfd", fd_text, "-screen", "0",
                                    options.geometry,  "-nolisten",  "tcp"};
  texts.insert(texts.end(), options.extra_arguments.begin(), options.extra_arguments.end());
  // These pointers refer into `texts`, which must not change from here until the exec.
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string log = options.log_file.empty() ? "/dev/null" : options.log_file.string();

  pid_t child = ::fork();
  if (child == 0) {
    ::fcntl(channel[1], F_SETFD, 0);  // the one descriptor the server keeps
    int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output >= 0) ::dup2(output, STDERR_FILENO);
    ::setpgid(0, 0);  // the test's terminal signals are not the server's
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(channel[1]);
  if (child < 0) {
    ::close(channel[0]);
    failure_ = "fork failed";
    return false;
  }
  pid_ = child;

  // The number arrives with its line end, possibly in two writes.
  std::string number;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + options.start_timeout;
  while (number.find('\n') == std::string::npos && !ended &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd descriptor{channel[0], POLLIN, 0};
    // The short wait lets the loop look at the deadline again; a timeout or an interrupted poll
    // just goes round.
    int ready = ::poll(&descriptor, 1, 100);
    if (ready <= 0) continue;
    char buffer[16];
    ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    // The parent has closed its write end, so end of file means that the server's side is gone.
    if (got <= 0) {
      ended = true;
      break;
    }
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  const std::size_t line_end = number.find('\n');
  // Digits without a line end may be cut short, so they do not count as a display; "99" and its
  // line end give ":99".
  if (line_end == std::string::npos || line_end == 0) {
    failure_ =
        ended ? "Xvfb ended before it reported a display" : "Xvfb reported no display in time";
    if (!options.log_file.empty()) failure_ += " (see " + options.log_file.string() + ")";
    stop();
    return false;
  }
  display_ = ":" + number.substr(0, line_end);
  failure_.clear();
  return true;
}

void Xvfb::stop() {
  // Makes a second call harmless. It also keeps -1 away from kill, which would signal every
  // process the caller may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  display_.clear();
}

}  // namespace varmello::testing
