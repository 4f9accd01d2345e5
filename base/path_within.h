#pragma once
// Whether one path lies inside another, by whole components, and the canonical form walls
// compare.

#include <filesystem>
#include <vector>

namespace varmello::base {

// Whether `target` is `folder` or lies below it, compared by whole path components (both as
// given: canonical paths for a wall, lexical ones otherwise); a trailing separator of `folder`
// counts for nothing.
bool path_is_within(const std::filesystem::path& target, const std::filesystem::path& folder);

// Whether `target` is one of `folders` or lies below one (each compared as `path_is_within`).
bool path_is_within_any(const std::filesystem::path& target,
                        const std::vector<std::filesystem::path>& folders);

// The canonical path: every link on the way resolved, a link to a missing name included, and a
// missing tail kept as written except that a ".." in it goes back to the folder before it, whose
// links are then resolved again; a path holding a NUL byte is judged as far as the system calls
// read it, up to that byte. Else (a name that cannot be looked up, a loop of links) the
// absolute, lexically normal path.
std::filesystem::path canonical_or_normal(const std::filesystem::path& path);

}  // namespace varmello::base
