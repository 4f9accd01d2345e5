#include "sync/engine/safe_join.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/syscall.h"
#include "sync/config/ignore.h"

namespace varmello::sync {

base::Result<std::filesystem::path> safe_join(const std::filesystem::path& sync_dir,
                                              std::string_view relative_path) {
  std::string shown(relative_path);
  if (should_ignore(relative_path)) {
    return std::unexpected(base::Error::invalid("Ignored or reserved relative path: " + shown));
  }
  auto unsafe = [&] {
    return std::unexpected(base::Error::invalid("Unsafe relative path rejected: " + shown));
  };
  if (relative_path.find('\0') != std::string_view::npos) return unsafe();
  if (relative_path.starts_with('/')) return unsafe();

  // Components as the platform's path rules give them: repeated "/" and inner "." collapse,
  // a leading "." stays a component (and is refused).
  std::vector<std::string_view> components;
  std::size_t start = 0;
  bool first = true;
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find('/', start);
    if (end == std::string_view::npos) end = relative_path.size();
    std::string_view component = relative_path.substr(start, end - start);
    if (component == "..") return unsafe();
    if (component == "." && first) return unsafe();
    if (!component.empty() && component != ".") components.push_back(component);
    if (!component.empty()) first = false;
    start = end + 1;
  }
  if (components.empty()) {
    return std::unexpected(base::Error::invalid("Empty relative path rejected"));
  }

  std::filesystem::path joined = sync_dir;
  bool exists = true;  // once a component is missing, nothing below it exists either
  for (std::string_view component : components) {
    joined /= std::string(component);
    if (!exists) continue;
    auto status = base::sys::lstat(joined);
    exists = status.has_value();
    if (exists && S_ISLNK(status->st_mode)) {
      return std::unexpected(
          base::Error::permission("Relative path crosses a symbolic link: " + shown));
    }
  }
  return joined;
}

}  // namespace varmello::sync
