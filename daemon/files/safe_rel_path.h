#pragma once
// A relative path of the folder sync joined to a folder so that it can never leave it: blanks
// and leading separators dropped, "." names after the first dropped, a first "." or any ".."
// refused.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::daemon {

// "Empty relative path", or "Unsafe relative path component in '{}'" with the text as given.
base::Result<std::filesystem::path> resolve_safe_rel_path(const std::filesystem::path& folder,
                                                          std::string_view relative);

}  // namespace varmello::daemon
