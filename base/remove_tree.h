#pragma once
// Removing a folder with everything in it without ever following a symbolic link. The walk goes
// through folder descriptors, never through paths: every subfolder is opened relative to its
// parent's descriptor with O_NOFOLLOW, and entries are removed with unlinkat. A subfolder that
// someone swaps for a link while the removal runs is removed as the link it has become, so the
// removal can never reach files outside the tree.

#include <filesystem>
#include <functional>

#include "base/result.h"

namespace varmello::base {

// Removes `path`: a folder with everything in it, any other entry (a file, or a link, whatever
// it points to) by itself. Nothing standing at `path` is success. Stops at the first failure,
// whose error names the entry and carries the system error (os_error_code gives its errno);
// what was removed before it stays removed. The folder holding `path` is reached by its path.
Result<void> remove_tree(const std::filesystem::path& path);

// The same, calling `before_entry` with an entry's path just before it is removed (or, for a
// folder, opened): a test swaps entries there to check that a swap is never followed.
Result<void> remove_tree(const std::filesystem::path& path,
                         const std::function<void(const std::filesystem::path&)>& before_entry);

}  // namespace varmello::base
