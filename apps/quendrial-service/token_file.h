#pragma once
// The API token kept in a file, so that it need not appear on a command line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::apps {

// The file's text without surrounding white space, or nothing when no file is at `path`. An
// empty token is refused: it would switch the token check off, and so is a file of another user
// or one that others may read or write, and anything at the name that is not a regular file (a
// symbolic link, a pipe, a folder; refused before a byte is read) or is far longer than a token.
base::Result<std::optional<std::string>> read_token_file(const std::filesystem::path& path);

// Writes `token` as the token file (mode 0600, via a temporary sibling). The service writes it
// only once it holds its configuration folder, so that a start refused there leaves no file
// naming a token that no service accepts.
base::Result<void> write_token_file(const std::filesystem::path& path, std::string_view token);

}  // namespace varmello::apps
