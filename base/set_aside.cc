/*
 * Gives a file that did not decode a timestamped name in the same folder: read the clock, step
 * past names in use, rename, and log either way.
 */
#include "base/set_aside.h"

#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/syscall.h"

namespace varmello::base {

std::filesystem::path set_aside_name(const std::filesystem::path& file, std::uint64_t ms) {
  std::filesystem::path aside = file;
  // Appends to the name itself, where /= would make a path below the file.
  aside += ".corrupt-" + std::to_string(ms);
  return aside;
}

Result<std::filesystem::path> set_damaged_file_aside(const std::filesystem::path& file,
                                                     std::string_view reason) {
  std::uint64_t ms = unix_ms();
  std::filesystem::path aside = set_aside_name(file, ms);
  while (sys::lstat(aside)) aside = set_aside_name(file, ++ms);
  // A rename silently replaces an existing target, hence the search for a free name first: with
  // 1700 taken, the copy gets 1701.
  auto moved = sys::rename(file, aside);
  if (!moved) {
    log_warn("damaged file could not be set aside",
             {{"file", file}, {"reason", reason}, {"error", moved.error().to_string()}});
    return moved.error();
  }
  log_warn("damaged file set aside", {{"file", file}, {"kept_as", aside}, {"reason", reason}});
  return aside;
}

}  // namespace varmello::base
