#pragma once
// The local path of a location text from a request: trimmed, then read as a "local://"
// location or an absolute path. A text holding a NUL byte names no path: the system calls would
// end the path there and act on another file.

#include <filesystem>
#include <optional>
#include <string_view>

namespace varmello::daemon {

std::optional<std::filesystem::path> request_local_path(std::string_view text);

inline bool holds_nul_byte(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace varmello::daemon
