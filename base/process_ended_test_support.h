#pragma once
// For tests: whether a process has ended, read from /proc without waiting for it.

#include <sys/types.h>

#include <string>

#include "base/file_io.h"

namespace varmello::base::testing {

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet).
inline bool process_ended(pid_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  const std::size_t paren = stat->rfind(')');
  return paren != std::string::npos && stat->substr(paren + 2, 1) == "Z";
}

}  // namespace varmello::base::testing
