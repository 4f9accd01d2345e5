#pragma once
// Writing the library's JSON state files: pretty text through a temporary sibling renamed over
// the target, after setting aside a present file that does not decode. Readers of several of
// these files fall back to an empty value for a damaged file; without the set-aside, the next
// save would replace what the user had with that empty value.

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/file_io.h"
#include "base/json.h"
#include "base/result.h"

namespace varmello::sync::internal {

// `target` with its extension replaced by `extension` ("json.tmp": peers.json.tmp).
std::filesystem::path temporary_sibling(const std::filesystem::path& target,
                                        std::string_view extension);

// Creates `directory` with its missing parents, each owner-only (0700); folders that exist keep
// their mode.
base::Result<void> make_directories(const std::filesystem::path& directory);

// When `target` is a regular file that cannot be read or whose text `decodes` refuses, renames
// it to "<name>.corrupt-<unix ms>" beside it and logs a warning. Otherwise does nothing.
base::Result<void> set_aside_undecodable(const std::filesystem::path& target,
                                         const std::function<bool(std::string_view)>& decodes);

// Creates the parent folder, sets aside an undecodable present file, then writes `text` to the
// sibling with the extension "json.tmp" and renames it over `target`.
base::Result<void> write_json_state_file(const std::filesystem::path& target, std::string_view text,
                                         const std::function<bool(std::string_view)>& decodes,
                                         base::FileMode mode = base::FileMode::normal);

template <class T>
bool decodes_as(std::string_view text) {
  return base::json::read_json<T>(text).has_value();
}

}  // namespace varmello::sync::internal
