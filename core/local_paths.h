#pragma once
// Turning location texts ("local://...", "file://...", absolute paths) into local file-system
// paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::core {

// "local://" followed by a drive form ("C:\..."), or by "/...", gives the rest unchanged; any
// other rest gets a "/" in front. Without the prefix only an absolute path is a path. No
// trimming, no percent-decoding. A text holding a NUL byte is no path.
std::optional<std::filesystem::path> parse_local_uri_path(std::string_view text);

// A watch-folder text: trimmed; "file://" followed by a location gives that location's local
// path; empty, or holding a NUL byte, gives none.
std::optional<std::string> clean_local_watch_path(std::string_view text);

}  // namespace varmello::core
