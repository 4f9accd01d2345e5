#pragma once
// Turning a relative path received from a peer or a route into a path inside the sync folder.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::sync {

// `sync_dir` joined with the components of `relative_path`. Refused: a path `should_ignore`
// reserves ("Ignored or reserved relative path: {path}", the empty path too); a leading "/",
// a leading ".", a ".." anywhere, or a NUL byte ("Unsafe relative path rejected: {path}"); a
// path with no component left ("Empty relative path rejected"); and a path whose existing part
// inside the sync folder passes through a symbolic link, the last component included
// ("Relative path crosses a symbolic link: {path}"), so that a peer can never read or write
// outside the folder through a link placed in it.
base::Result<std::filesystem::path> safe_join(const std::filesystem::path& sync_dir,
                                              std::string_view relative_path);

}  // namespace varmello::sync
