#pragma once
// A repository carries its own Git settings (.git/config and what it includes), and a folder
// unpacked from an archive or copied from someone else brings theirs along. Some of those settings
// name programs that git runs by itself while it answers a status, a diff or a log (the file
// system monitor hook, clean and smudge filters, external diff and text conversion commands, the
// signature program), so browsing such a folder would run whatever its author wrote there. The
// guard lists the settings of that kind that the repository itself sets and turns each off for
// one git run, leaving the user's own global settings as they are. External diff and text
// conversion commands cannot be turned off by a setting (an empty one is run as a program): the
// diff is asked for with --no-ext-diff and --no-textconv instead.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::daemon {

// Whether a setting of this name (as `git config --list` prints it: section and key lower-case)
// makes git run a program during the commands the service runs, and the value that turns it off.
// Nothing for a harmless setting.
std::optional<std::string> neutral_git_value(std::string_view name);

// The "-c name=value" arguments that turn off every such setting the repository around
// `work_dir` sets itself (its local and worktree configuration, includes followed); empty outside
// a repository. Fails when a setting of that kind has a name that cannot be overridden on the
// command line (an "=" in it), so that git is not run with it in force.
base::Result<std::vector<std::string>> repository_config_guard(const std::filesystem::path& work_dir);

}  // namespace varmello::daemon
