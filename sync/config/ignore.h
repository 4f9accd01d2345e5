#pragma once
// The fixed list of paths folder synchronisation never touches: version-control and system
// clutter, editor and office temporary files, the files a copy or move job writes before they
// are whole, and the engine's own working folders and ignore file. The user's pattern rules from
// ".varmelloignore" apply only to paths this accepts.

#include <string_view>

namespace varmello::sync {

inline constexpr std::string_view kIgnoreFileName = ".varmelloignore";

// Whether `relative_path` ("/" between components, no leading "/", relative to the sync
// folder) is ignored. Exact byte comparisons; the path is not normalised.
bool should_ignore(std::string_view relative_path);

}  // namespace varmello::sync
