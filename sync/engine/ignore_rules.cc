#include "sync/engine/ignore_rules.h"

#include <cstddef>

#include "base/regular_file.h"
#include "base/text.h"
#include "sync/config/ignore.h"

namespace varmello::sync {

// An ignore file is a short list of patterns; a longer one is no ignore file of the user's.
constexpr std::size_t kMaxIgnoreFileBytes = 16u << 20;

// A pipe in place of the ignore file would hold the scan for ever, and a link to a device such
// as /dev/zero, or to a file of the system's own that streams without end (/proc/self/pagemap),
// would be read until memory ran out: such a file cannot be read as text, so it gives no rules,
// like a missing one.
IgnoreRules IgnoreRules::load(const std::filesystem::path& sync_dir) {
  auto text = base::read_regular_file_prefix(sync_dir / kIgnoreFileName, kMaxIgnoreFileBytes + 1);
  if (!text || text->size() > kMaxIgnoreFileBytes || !base::is_valid_utf8(*text)) return {};
  return parse(*text);
}

IgnoreRules IgnoreRules::parse(std::string_view text) {
  IgnoreRules rules;
  for (std::string_view line : base::split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    std::string pattern(line);
    for (char& c : pattern) {
      if (c == '\\') c = '/';
    }
    std::string_view rest = pattern;
    while (rest.starts_with("./")) rest.remove_prefix(2);
    rules.patterns.emplace_back(rest);
  }
  return rules;
}

bool IgnoreRules::matches(std::string_view path) const {
  if (should_ignore(path)) return true;
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto equals_or_below = [&](std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
  };
  for (std::string_view pattern : patterns) {
    if (pattern.ends_with('/')) {
      if (equals_or_below(pattern.substr(0, pattern.size() - 1))) return true;
    } else if (pattern.starts_with('*')) {
      if (path.ends_with(pattern.substr(1))) return true;
    } else if (pattern.ends_with('*')) {
      std::string_view prefix = pattern.substr(0, pattern.size() - 1);
      if (name.starts_with(prefix) || path.starts_with(prefix)) return true;
    } else if (name == pattern || equals_or_below(pattern)) {
      return true;
    }
  }
  return false;
}

}  // namespace varmello::sync
