#pragma once
// A repository carries its own Git settings (.git/config and what it includes), and a folder
// unpacked from an archive or copied from someone else brings theirs along. Some of those settings
// name programs that git runs by itself while it answers a status, a diff or a log (the file
// system monitor hook, clean and smudge filters, external diff and text conversion commands, the
// signature program), so browsing such a folder would run whatever its author wrote there. The
// guard lists the settings of that kind that the repository itself sets and turns each off for
// one git run, leaving the user's own global settings as they are. External diff and text
// conversion commands cannot be turned off by a setting (an empty one is run as a program): the
// diff is asked for with --no-ext-diff and --no-textconv instead. The repository's hooks (in
// .git/hooks, or where its core.hooksPath points) are programs of the same kind: a status runs
// the one called after the index is written. They run only for a commit the user asks for, as
// they do for git on the command line. A partial clone (a repository whose files or folders were
// left out when it was cloned) fetches what is missing from a remote its own settings name,
// through a program they name too, while it answers a show or a log: every transport is turned
// off, since none of the service's git commands needs one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::daemon {

// Whether a git run may start the repository's hooks: only a commit the user asked for does.
enum class GitHooks { off, on };

// Whether a setting of this name (as `git config --list` prints it: section and key lower-case)
// makes git run a program during the commands the service runs, and the value that turns it off.
// Nothing for a harmless setting.
std::optional<std::string> neutral_git_value(std::string_view name);

// Whether a setting of this name allows or refuses a transport ("protocol.allow",
// "protocol.<name>.allow"): turned off whichever configuration sets it.
bool is_transport_permission(std::string_view name);

// The "-c name=value" arguments that turn off every such setting the repository around
// `work_dir` sets itself (its local and worktree configuration, includes followed), and every one
// that a submodule checked out in it sets, at any depth: git runs "git status" inside each
// submodule for a status, diff, add or commit, and that run reads the submodule's own settings
// (the arguments reach it through git's environment). Empty outside a repository. Fails when a
// setting of that kind has a name that cannot be overridden on the command line (an "=" in it),
// so that git is not run with it in force, and when the submodules cannot all be checked. With
// hooks off, the arguments also point git at a hooks folder that holds none.
base::Result<std::vector<std::string>> repository_config_guard(
    const std::filesystem::path& work_dir, GitHooks hooks = GitHooks::off);

}  // namespace varmello::daemon
