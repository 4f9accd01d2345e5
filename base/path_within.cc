#include "base/path_within.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <system_error>

#include "base/syscall.h"

namespace varmello::base {
namespace fs = std::filesystem;

namespace {

// The kernel's own bound on the links one path may pass through.
constexpr int kMaxLinks = 40;

// `absolute` with every link on its way resolved, as the system would walk it, reading on past a
// missing name: the names after it are kept as written, a ".." among them takes back the last
// one, and once none is left the walk resolves links again. A link that leads to a missing name
// (a dangling link) is followed as written, since creating the path creates what it points to.
// Nothing when a name cannot be looked up (no search right, a loop of links).
std::optional<fs::path> resolve(const fs::path& absolute) {
  const fs::path names = absolute.relative_path();
  std::deque<fs::path> left(names.begin(), names.end());
  fs::path resolved = absolute.root_path();
  std::size_t missing = 0;  // names at the end of `resolved` that do not exist
  int links = 0;
  while (!left.empty()) {
    fs::path part = std::move(left.front());
    left.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // What stands before it is resolved, so its parent is the folder the system reaches.
      resolved = resolved.parent_path();
      if (missing > 0) --missing;
      continue;
    }
    resolved /= part;
    if (missing > 0) {
      ++missing;
      continue;
    }
    auto info = sys::lstat(resolved);
    if (!info) {
      auto code = os_error_code(info.error());
      if (code != ENOENT && code != ENOTDIR) return std::nullopt;
      missing = 1;
      continue;
    }
    if (!S_ISLNK(info->st_mode)) continue;
    if (++links > kMaxLinks) return std::nullopt;
    std::error_code error;
    fs::path target = fs::read_symlink(resolved, error);
    if (error) return std::nullopt;
    resolved = target.is_absolute() ? target.root_path() : resolved.parent_path();
    const fs::path rest = target.relative_path();
    left.insert(left.begin(), rest.begin(), rest.end());
  }
  // A missing folder written with a trailing separator keeps it, as lexically_normal does.
  if (missing > 0 && !absolute.has_filename() && resolved.has_filename()) resolved /= "";
  return resolved;
}

}  // namespace

bool path_is_within(const fs::path& target, const fs::path& folder) {
  auto t = target.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty()) continue;  // a trailing separator
    if (t == target.end() || *t != *f) return false;
    ++t;
  }
  return true;
}

bool path_is_within_any(const fs::path& target, const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    if (path_is_within(target, folder)) return true;
  }
  return false;
}

fs::path canonical_or_normal(const fs::path& given) {
  // The system calls end a path at its first NUL byte: it is judged as far as they read it.
  const std::string& text = given.native();
  const fs::path path = text.substr(0, text.find('\0'));
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  if (auto resolved = resolve(absolute)) return *resolved;
  return absolute.lexically_normal();
}

}  // namespace varmello::base
