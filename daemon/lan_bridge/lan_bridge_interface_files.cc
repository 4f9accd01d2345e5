#include "daemon/lan_bridge/lan_bridge_interface_files.h"

#include <limits>
#include <system_error>

#include "base/guarded_open.h"
#include "base/path_within.h"
#include "base/syscall.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

std::optional<std::string> read_interface_file(const fs::path& folder, const fs::path& relative,
                                               const base::WalledFolders& wall) {
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(root / relative, error);
  if (error || !base::path_is_within(file, root) || wall.holds(file)) return std::nullopt;
  // Opened once as it was judged, and read from that descriptor: a link swapped in meanwhile is
  // not followed, and a hard link in the folder to one of the service's files is not read.
  auto opened = base::open_guarded_file(root, file.lexically_relative(root), wall);
  if (!opened) return std::nullopt;
  auto bytes = base::sys::read_to_end(opened->fd.get(), std::numeric_limits<std::size_t>::max());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace varmello::daemon
