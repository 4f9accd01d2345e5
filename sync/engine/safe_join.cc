#include "sync/engine/safe_join.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "base/syscall.h"
#include "sync/config/ignore.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// The checks that need no disk: the components of `relative_path` as the platform's path rules
// give them (repeated "/" and inner "." collapse, a leading "." stays a component and is
// refused), or the refusal.
base::Result<std::vector<std::string_view>> components_of(std::string_view relative_path) {
  // No file below the sync folder opens by a longer path, and the joiner's walk over the
  // folders of a path costs its length times its depth: a peer's record naming 100,000 folders
  // (200 KB) took gigabytes. Its length is named, not the path itself.
  if (relative_path.size() >= PATH_MAX) {
    return std::unexpected(
        base::Error::invalid("Relative path too long (" + std::to_string(relative_path.size()) +
                             " bytes, at most " + std::to_string(PATH_MAX - 1) + ")"));
  }
  if (should_ignore(relative_path)) {
    return std::unexpected(
        base::Error::invalid("Ignored or reserved relative path: " + std::string(relative_path)));
  }
  auto unsafe = [&] {
    return std::unexpected(
        base::Error::invalid("Unsafe relative path rejected: " + std::string(relative_path)));
  };
  if (relative_path.find('\0') != std::string_view::npos) return unsafe();
  if (relative_path.starts_with('/')) return unsafe();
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
  return components;
}

base::Error crosses_link(std::string_view relative_path) {
  return base::Error::permission("Relative path crosses a symbolic link: " +
                                 std::string(relative_path));
}

// The names in the folder at `path` (not followed when it is a link), or nothing.
std::optional<std::set<std::string, std::less<>>> list_names(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return std::nullopt;
  }
  std::set<std::string, std::less<>> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace(name);
    errno = 0;
  }
  bool complete = errno == 0;
  ::closedir(listing);
  if (!complete) return std::nullopt;
  return names;
}

// lstat(2) without the error text a failure would build: most paths a joiner asks for are not
// there yet.
std::optional<struct stat> lstat_if_there(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

}  // namespace

base::Result<fs::path> safe_join(const fs::path& sync_dir, std::string_view relative_path) {
  auto components = TRY(components_of(relative_path));
  fs::path joined = sync_dir;
  bool exists = true;  // once a component is missing, nothing below it exists either
  for (std::string_view component : components) {
    joined /= component;
    if (!exists) continue;
    auto status = base::sys::lstat(joined);
    exists = status.has_value();
    if (exists && S_ISLNK(status->st_mode)) return std::unexpected(crosses_link(relative_path));
  }
  return joined;
}

bool is_plain_relative_path(std::string_view relative_path) {
  if (relative_path.empty() || relative_path.find_first_of(std::string_view("\0\\", 2)) !=
                                    std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t end = relative_path.find('/', start);
    std::string_view component =
        relative_path.substr(start, end == std::string_view::npos ? end : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

FolderJoiner::FolderJoiner(fs::path sync_dir) : sync_dir_(std::move(sync_dir)) {}

void FolderJoiner::mark_fresh(std::string_view relative_folder) { fresh_.emplace(relative_folder); }

const FolderJoiner::Folder& FolderJoiner::folder(const std::string& relative) {
  if (auto known = folders_.find(relative); known != folders_.end()) return known->second;
  Folder found;
  if (relative.empty()) {
    found.exists = true;  // the sync folder itself, as safe_join takes it
  } else {
    std::size_t slash = relative.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    std::string_view leaf = std::string_view(relative).substr(slash + 1);
    // Copied out: the map may move its elements when this folder is added.
    Folder above = folder(parent);
    if (above.link) {
      found.link = true;
    } else if (above.exists && (!above.names || above.names->contains(leaf))) {
      auto status = lstat_if_there(sync_dir_ / relative);
      found.link = status && S_ISLNK(status->st_mode);
      found.exists = status && S_ISDIR(status->st_mode);
    }
  }
  if (found.exists && fresh_.contains(relative)) found.names = list_names(sync_dir_ / relative);
  return folders_.emplace(relative, std::move(found)).first->second;
}

base::Result<FolderJoiner::Joined> FolderJoiner::join(std::string_view relative_path) {
  auto components = TRY(components_of(relative_path));
  // The path is put together as text once: appending component by component to a path object
  // costs more than the rest of the look.
  std::string relative;
  std::size_t parent_length = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) {
      parent_length = relative.size();
      relative += '/';
    }
    relative += components[i];
  }
  std::string full = sync_dir_.native();
  if (!full.empty() && full.back() != '/') full += '/';
  full += relative;
  Joined joined{fs::path(std::move(full)), std::nullopt};
  const Folder& holder = folder(relative.substr(0, parent_length));
  if (holder.link) return std::unexpected(crosses_link(relative_path));
  if (!holder.exists) return joined;
  if (holder.names && !holder.names->contains(components.back())) return joined;
  auto status = lstat_if_there(joined.path);
  if (!status) return joined;
  if (S_ISLNK(status->st_mode)) return std::unexpected(crosses_link(relative_path));
  joined.status = *status;
  return joined;
}

}  // namespace varmello::sync
