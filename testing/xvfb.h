#pragma once
// For tests: a virtual X server (Xvfb) of the test's own, stopped on destruction.
//
// The server picks a free display number itself and writes it to a pipe (-displayfd), so
// servers started at once never share one. The pipe is read until the number's line end, and
// only then closed (closing it after the digits alone makes the server fail writing the line
// end: "Cannot write display number to fd N"). A start that fails (the server ended or said
// nothing in time) is retried with a fresh server, a few times.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace varmello::testing {

struct XvfbOptions {
  // The one screen's size and depth.
  std::string geometry = "640x480x24";
  // Arguments added after the screen ("-noreset" keeps the server from resetting when its last
  // client goes, which refuses connections for a moment).
  std::vector<std::string> extra_arguments = {"-noreset"};
  // Where the server's messages go (appended, every attempt); none: /dev/null.
  std::filesystem::path log_file;
  // How long one attempt may take to report its display.
  std::chrono::milliseconds start_timeout{30'000};
  int attempts = 3;
};

class Xvfb {
 public:
  explicit Xvfb(XvfbOptions options = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when the server could not start (failure() says why).
  const std::string& display() const { return display_; }
  const std::string& failure() const { return failure_; }

 private:
  // One attempt; false with failure_ set when it did not report a display.
  bool start_once(const XvfbOptions& options);
  void stop();
  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
};

}  // namespace varmello::testing
