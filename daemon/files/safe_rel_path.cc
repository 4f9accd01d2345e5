#include "daemon/files/safe_rel_path.h"

#include <string>

#include "base/text.h"

namespace varmello::daemon {

base::Result<std::filesystem::path> resolve_safe_rel_path(const std::filesystem::path& folder,
                                                          std::string_view relative) {
  std::string_view rest = base::trim_white_space(relative);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  if (rest.empty()) return base::Error::invalid("Empty relative path");
  if (rest.find('\0') != std::string_view::npos) {
    return base::Error::invalid("Unsafe relative path component in '" + std::string(relative) +
                                "'");
  }
  bool first = true;
  for (std::string_view name : base::split(rest, '/')) {
    if (name.empty()) continue;
    if (name == ".." || (first && name == ".")) {
      return base::Error::invalid("Unsafe relative path component in '" + std::string(relative) +
                                  "'");
    }
    first = false;
  }
  return folder / std::string(rest);
}

}  // namespace varmello::daemon
