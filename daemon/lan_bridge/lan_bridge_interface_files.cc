#include "daemon/lan_bridge/lan_bridge_interface_files.h"

#include <system_error>

#include "base/file_io.h"
#include "base/path_within.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

std::optional<std::string> read_interface_file(const fs::path& folder, const fs::path& relative,
                                               const base::WalledFolders& wall) {
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(root / relative, error);
  if (error || !base::path_is_within(file, root) || wall.holds(file) ||
      !fs::is_regular_file(file, error)) {
    return std::nullopt;
  }
  auto bytes = base::read_file(file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace varmello::daemon
