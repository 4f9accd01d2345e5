#pragma once
// The Git history of one local file through the `git` program: the last 30 commits that touched
// it, its content in one commit, and the restore of the working copy to that content. Restore
// writes git's raw output bytes, so binary files and any encoding come back byte for byte.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::daemon {

class RouteTable;

// 6 to 64 hexadecimal digits after trimming; "Invalid git commit hash" otherwise.
base::Result<std::string> validate_git_hash(std::string_view commit);

struct GitRepoTarget {
  std::filesystem::path target;              // the location's path as written
  std::string repo_root;                     // git's top folder, trimmed
  std::optional<std::string> relative_path;  // "/"-separated, for a file inside the root
};
base::Result<GitRepoTarget> resolve_git_repo_and_rel(std::string_view location);

// The file's bytes in `commit` exactly as git prints them.
base::Result<std::string> git_file_bytes_at(std::string_view location, std::string_view commit);

void mount_git_history_routes(RouteTable& table);

}  // namespace varmello::daemon
