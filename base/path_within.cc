#include "base/path_within.h"

#include <system_error>

namespace varmello::base {

bool path_is_within(const std::filesystem::path& target, const std::filesystem::path& folder) {
  auto t = target.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f) {
    if (f->empty()) continue;  // a trailing separator
    if (t == target.end() || *t != *f) return false;
    ++t;
  }
  return true;
}

bool path_is_within_any(const std::filesystem::path& target,
                        const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    if (path_is_within(target, folder)) return true;
  }
  return false;
}

std::filesystem::path canonical_or_normal(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(path, ec);
  if (!ec && !canonical.empty()) return canonical;
  auto absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

}  // namespace varmello::base
