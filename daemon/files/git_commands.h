#pragma once
// Driving a Git working copy through the `git` program: one command run in a folder with its
// output captured, the folder git runs in for a location, and the status record of a location.
// Blocking: callers run these on the blocking pool. The per-file history routes build on
// run_git_cmd and resolve_git_target too.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "daemon/files/git_config_guard.h"

namespace varmello::daemon {

struct GitCommandOutput {
  std::string stdout_text;  // lossy UTF-8
  bool success = false;     // exit status 0
  std::string stderr_text;  // lossy UTF-8
};

struct GitTarget {
  std::filesystem::path target;
  std::filesystem::path work_dir;
};

struct GitChangedFileDto {
  std::string path;
  std::string status;
};
VARMELLO_RECORD(GitChangedFileDto, JREQ(path), JREQ(status));

struct GitCommitDto {
  std::string hash;
  std::string short_hash;
  std::string author;
  std::string date;
  std::string message;
};
VARMELLO_RECORD(GitCommitDto, JREQ(hash), JREQ(short_hash), JREQ(author), JREQ(date),
                JREQ(message));

struct GitStatusDto {
  bool is_repo = false;
  std::string repo_root;
  std::string branch;
  std::string file_status;
  std::vector<GitChangedFileDto> changed_files;
  std::vector<GitCommitDto> recent_commits;
};
VARMELLO_RECORD(GitStatusDto, JREQ(is_repo), JREQ(repo_root), JREQ(branch), JREQ(file_status),
                JREQ(changed_files), JREQ(recent_commits));

// Runs "git" with `args` in `work_dir` (no input, no time-out); fails only when it cannot start.
// The repository's own settings that would run a program are turned off, and its hooks unless
// `hooks` lets them run.
base::Result<GitCommandOutput> run_git_cmd(const std::filesystem::path& work_dir,
                                           const std::vector<std::string>& args,
                                           GitHooks hooks = GitHooks::off);

// The location's path and the folder git runs in: the path when it is an existing folder (or
// has no parent), else its parent. "Git requires a local:// path" for another scheme.
base::Result<GitTarget> resolve_git_target(std::string_view location);

base::Result<GitStatusDto> collect_git_status(std::string_view location);

// The whole-file or whole-repository diff against the last commit, else against the index.
base::Result<std::string> git_diff(std::string_view location);

base::Result<GitStatusDto> git_init(std::string_view location);

// `message` already trimmed and not empty.
base::Result<GitStatusDto> git_commit(std::string_view location, const std::string& message,
                                      bool stage_all);

}  // namespace varmello::daemon
