#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/text.h"

namespace varmello::base {

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
  auto refused = [&] { return Error::invalid("Not a regular file: " + path_to_text(path)); };
  // A device is judged before it is opened: opening one can itself act (a terminal, a tape
  // that rewinds, a watchdog that starts counting).
  if (auto named = sys::stat(path); named && !S_ISREG(named->st_mode)) return refused();
  // O_NONBLOCK makes the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal swapped in meanwhile from becoming the process's own; regular files ignore both.
  // What was opened is judged again, since the name may have been given to another file.
  UniqueFd fd = TRY(sys::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info = TRY(sys::fstat(fd.get()));
  if (!S_ISREG(info.st_mode)) return refused();
  return fd;
}

Result<std::string> read_regular_file_prefix(const std::filesystem::path& path,
                                             std::size_t max_bytes) {
  auto fd = open_regular_file(path);
  if (!fd) {
    if (fd.error().kind() == ErrorKind::invalid_input) return std::move(fd).error();
    return Error(fd.error().kind(), "read " + path_to_text(path)).with_cause(fd.error());
  }
  auto bytes = sys::read_to_end(fd->get(), max_bytes);
  if (!bytes) {
    return Error(bytes.error().kind(), "read " + path_to_text(path)).with_cause(bytes.error());
  }
  return std::move(*bytes);
}

}  // namespace varmello::base
