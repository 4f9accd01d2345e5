#pragma once
// Finding the executable of a command name.

#include <filesystem>
#include <optional>
#include <string_view>

namespace varmello::sync {
class Environment;
}

namespace varmello::daemon {

// The name itself when it has a directory part and names a regular file; else the first
// regular file named so in PATH's directories, then in "/opt/homebrew/bin", "/usr/local/bin",
// "/usr/bin", "/bin", "/usr/local/cuda/bin" and HOME's ".local/bin", ".cargo/bin" and
// ".nvm/versions/node". The execute permission is not tested.
std::optional<std::filesystem::path> resolve_command_path(std::string_view name);
std::optional<std::filesystem::path> resolve_command_path(std::string_view name,
                                                          const sync::Environment& env);

}  // namespace varmello::daemon
