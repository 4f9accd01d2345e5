#pragma once
// Where the files a program brings along lie: the helpers it runs or loads (the PDF text reader,
// the screen host's module) and the web interface's build. In the build tree a helper lies
// beside the program; in an installed tree (`cmake --install`, the Debian package) the helpers
// lie in the programs' private library folder and the web build in their data folder, both
// found relative to the program's own folder, so that any install prefix works.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace varmello::base {

// The installed tree's folders, relative to the folder of an installed program ("bin"); the
// install rules (cmake/Install.cmake) put the files there.
inline constexpr std::string_view kInstalledHelperFolder = "../libexec/quendrial";
inline constexpr std::string_view kInstalledWebFolder = "../share/quendrial/web";

// The folder of the running program (/proc/self/exe's, links resolved); empty when it cannot be
// read.
std::filesystem::path running_program_folder();

// Where the helper `file_name` of a program in `program_folder` is looked for, in this order:
// beside the program (the build tree), then the installed tree's helper folder. Empty when
// `program_folder` is.
std::vector<std::filesystem::path> helper_file_candidates(
    const std::filesystem::path& program_folder, std::string_view file_name);

// The first of the candidates above that exists, else `built` (where the build put the helper)
// when it exists, else none.
std::optional<std::filesystem::path> find_helper_file(const std::filesystem::path& program_folder,
                                                      std::string_view file_name,
                                                      const std::filesystem::path& built);

// The web interface installed beside a program in `program_folder`: kInstalledWebFolder when it
// holds an "index.html", else none (a program in the build tree has none).
std::optional<std::filesystem::path> installed_web_folder(
    const std::filesystem::path& program_folder);

}  // namespace varmello::base
