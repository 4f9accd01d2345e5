#include "base/path_within.h"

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

}  // namespace varmello::base
