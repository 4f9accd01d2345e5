#pragma once
// For tests: the log written to a file of the test's and read back, for checks of what a
// component wrote and how often. The file is opened at once, so that it can still be read when
// a test has taken every descriptor.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/log.h"

namespace varmello::base::testing {

// How often `what` occurs in `text`.
inline std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

class LogFile {
 public:
  // Sends the log to `file` alone (not to the standard error) until destroyed; `ready()` tells
  // whether that worked.
  explicit LogFile(const std::filesystem::path& file)
      : set_up_(setup_logging({.to_stderr = false, .file = file}).has_value()), log_(file) {}
  ~LogFile() { (void)setup_logging({}); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool ready() const { return set_up_ && log_.is_open(); }

  // Everything logged so far.
  std::string text() {
    flush_log();
    log_.clear();
    log_.seekg(0);
    std::stringstream text;
    text << log_.rdbuf();
    return text.str();
  }

 private:
  bool set_up_;
  std::ifstream log_;
};

}  // namespace varmello::base::testing
