/*
 * Builds paths from a program folder and probes the disk for them. The probes take an error code
 * instead of throwing, so a place that cannot be examined counts as one without the file.
 */
#include "base/program_files.h"

#include <system_error>

namespace varmello::base {

namespace fs = std::filesystem;

fs::path running_program_folder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

std::vector<fs::path> helper_file_candidates(const fs::path& program_folder,
                                             std::string_view file_name) {
  // Joining onto an empty folder would give relative paths, looked up in the current directory.
  if (program_folder.empty()) return {};
  // The ".." is folded by text alone: "/usr/bin" gives "/usr/libexec/quendrial/" plus the name.
  return {program_folder / file_name,
          (program_folder / kInstalledHelperFolder / file_name).lexically_normal()};
}

std::optional<fs::path> find_helper_file(const fs::path& program_folder, std::string_view file_name,
                                         const fs::path& built) {
  std::error_code error;
  for (const fs::path& candidate : helper_file_candidates(program_folder, file_name)) {
    if (fs::exists(candidate, error)) return candidate;
  }
  if (!built.empty() && fs::exists(built, error)) return built;
  return std::nullopt;
}

std::optional<fs::path> installed_web_folder(const fs::path& program_folder) {
  if (program_folder.empty()) return std::nullopt;
  const fs::path folder = (program_folder / kInstalledWebFolder).lexically_normal();
  std::error_code error;
  if (!fs::is_regular_file(folder / "index.html", error)) return std::nullopt;
  return folder;
}

}  // namespace varmello::base
