#pragma once
// The user's ignore file ".varmelloignore" at the top of the sync folder: one pattern a line,
// in file order. "dir/" covers a folder anchored at the top and all below it; "*suffix" covers
// paths ending so ("*" alone covers everything); "prefix*" covers names or paths beginning so;
// any other pattern covers the path, the name, or a top folder of that name and all below it.
// There is no negation, no "?" and no bracket class. The fixed list of `should_ignore` always
// applies first.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::sync {

struct IgnoreRules {
  std::vector<std::string> patterns;

  // Reads the ignore file of `sync_dir`; an absent, unreadable or non-UTF-8 file gives no
  // patterns. Never fails.
  static IgnoreRules load(const std::filesystem::path& sync_dir);
  // The patterns of an ignore file's text.
  static IgnoreRules parse(std::string_view text);

  // Whether `relative_path` ("/"-separated) is ignored.
  bool matches(std::string_view relative_path) const;
};

}  // namespace varmello::sync
