#pragma once
// Whether one path lies inside another, by whole components.

#include <filesystem>

namespace varmello::base {

// Whether `target` is `folder` or lies below it, compared by whole path components (both as
// given: canonical paths for a wall, lexical ones otherwise); a trailing separator of `folder`
// counts for nothing.
bool path_is_within(const std::filesystem::path& target, const std::filesystem::path& folder);

}  // namespace varmello::base
