#pragma once
// The API token kept in a file, so that it need not appear on a command line.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace varmello::apps {

// The file's text without surrounding white space; a missing file is created (mode 0600, via
// a temporary sibling) with a fresh token. An empty token is refused: it would switch the
// token check off, and so is a file of another user or one that others may read or write, and
// anything at the name that is not a regular file (a symbolic link, a pipe, a folder) or is far
// longer than a token. The file is judged before it is read.
base::Result<std::string> read_or_create_token_file(const std::filesystem::path& path);

}  // namespace varmello::apps
