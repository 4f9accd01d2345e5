/*
 * Turns a command name into a path by listing candidate folders in order, PATH first, then fixed
 * system folders, then folders under HOME, and returning the first joined path that is a regular
 * file. The one-argument form passes in the process environment. Results are not cached here, so a
 * later call tests the disk again.
 */
#include "daemon/core/command_path.h"

#include <sys/stat.h>

#include <vector>

#include "base/syscall.h"
#include "base/text.h"
#include "sync/config/environment.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

namespace {

bool names_regular_file(const fs::path& path) {
  auto info = base::sys::stat(path);
  return info && S_ISREG(info->st_mode);
}

}  // namespace

std::optional<fs::path> resolve_command_path(std::string_view name) {
  return resolve_command_path(name, sync::Environment::process());
}

std::optional<fs::path> resolve_command_path(std::string_view name, const sync::Environment& env) {
  const std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return std::nullopt;
  const fs::path command(trimmed);
  // Two path components mean a directory part: "./tool" and "/tool" have two, while "tool" has one
  // and goes straight to the folder search.
  if (std::distance(command.begin(), command.end()) >= 2 && names_regular_file(command)) {
    return command;
  }
  std::vector<fs::path> folders;
  if (auto path = env.raw("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const std::size_t colon = rest.find(':');
      // An empty PATH entry, as in "/a::/b", becomes an empty folder. Joining it leaves the bare
      // name, which is then tested against the working directory.
      folders.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* folder :
       {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/local/cuda/bin"}) {
    folders.emplace_back(folder);
  }
  if (auto home = env.raw("HOME")) {
    folders.push_back(fs::path(*home) / ".local" / "bin");
    folders.push_back(fs::path(*home) / ".cargo" / "bin");
    folders.push_back(fs::path(*home) / ".nvm" / "versions" / "node");
  }
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / command;
    if (names_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace varmello::daemon
