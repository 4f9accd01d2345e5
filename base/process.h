#pragma once
// The one runner of outside programs (git, lsblk, secret-tool, xdg-open, ffmpeg, ...): an
// argument vector, never a shell; a time-out; captured output. A missing program is an error
// value, not a crash. A child gets its standard input, output and error and no other descriptor
// of this process.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::base {

struct ProcessRequest {
  // A name looked up on PATH, or a path (containing "/") used as given.
  std::string program;
  // The arguments after the program name (argv[1...]); passed as they are, no shell.
  std::vector<std::string> args;
  // The child's working directory; the caller's when absent.
  std::optional<std::filesystem::path> working_dir;
  // Variables set in the child's environment on top of the caller's (a PATH given here is also
  // the one `program` is looked up on).
  std::vector<std::pair<std::string, std::string>> env_overrides;
  // Bytes written to the child's standard input, then closed; /dev/null when absent.
  std::optional<std::string> stdin_data;
  // After this long the child's process group is killed (SIGKILL); zero or less: no limit.
  std::chrono::milliseconds timeout{60'000};
  // At most this many bytes of each of stdout and stderr are kept; the rest is read and dropped
  // so that the child never blocks on a full pipe.
  std::size_t max_output_bytes = 16 * 1024 * 1024;
  // Standard output and error go to /dev/null and the run ends when the child itself exits (or
  // at the time-out), not at end of file: for programs that leave a background process behind
  // holding what they were given (xclip, wl-copy), which would keep captured pipes open.
  bool discard_output = false;
};

struct ProcessOutput {
  int exit_code = -1;         // the exit status; -1 when a signal ended the child
  std::optional<int> signal;  // the signal that ended the child (SIGKILL after a time-out)
  std::string stdout_text;
  std::string stderr_text;
  bool timed_out = false;
  bool output_truncated = false;  // stdout or stderr went over max_output_bytes

  // Exited with status 0 in time.
  bool success() const { return !timed_out && !signal && exit_code == 0; }
};

// The caller's environment with `overrides` applied (each name replaced or added), as
// "NAME=value" strings for a child's environment.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides);

// Runs the program to its end and captures its output. Errors: "program not found: NAME"
// (not_found) when it is not on PATH or does not exist; "working directory not found: DIR"
// (not_found); a failure to start it or to talk to it (with the system's error as cause). A
// non-zero exit, a signal or a time-out are not errors: they are reported in ProcessOutput.
// Blocks the calling thread: from a coroutine, run it through base::blocking.
Result<ProcessOutput> run_process(const ProcessRequest& request);

// Starts the program and returns at once, without waiting for it: for a program handed to the
// user (a browser, a file's viewer) that may run for hours. Its standard input, output and
// error are /dev/null (`stdin_data`, `timeout`, `max_output_bytes` and `discard_output` are not
// used); a thread of its own reaps it when it ends. Errors as for run_process when it cannot be
// started.
Result<void> start_process(const ProcessRequest& request);

// For the service's stop: ends the programs that run_process calls are waiting for, so that the
// stop neither waits for them nor leaves them running. Each one's process group gets SIGTERM (git,
// for one, then removes its lock files), and SIGKILL when it has not ended within `grace`; the
// runs report the signal as usual; a run starting its program while the stop begins is ended
// the same way. Returns when they have ended (at most a few seconds after the kill). From then
// on run_process refuses to start a program ("the service is stopping").
// What start_process started is the user's (a browser, a viewer) and runs on.
void stop_running_processes(std::chrono::milliseconds grace);

// The executable file `name` resolves to on the caller's PATH (a name containing "/" is checked
// as given); nothing when there is none.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace varmello::base
