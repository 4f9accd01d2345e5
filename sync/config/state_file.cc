#include "sync/config/state_file_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "base/state_file.h"

namespace varmello::sync::internal {

std::filesystem::path temporary_sibling(const std::filesystem::path& target,
                                        std::string_view extension) {
  std::filesystem::path temporary = target;
  temporary.replace_extension(extension);
  return temporary;
}

base::Result<void> make_directories(const std::filesystem::path& directory) {
  if (directory.empty()) return base::ok();
  // The folders that are missing, outermost first. Each is made owner-only: they hold the sync
  // key, the device key and the UI token, or (the synchronised folder made on first start) the
  // user's files and chat history, which other users of the machine must not read.
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path walk = directory; !walk.empty(); walk = walk.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(walk, error))) break;
    missing.push_back(walk);
    if (walk == walk.parent_path() || !walk.has_relative_path()) break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
      return base::Error::io("create directory " + directory.native())
          .with_cause(base::Error::io(std::error_code(errno, std::system_category()).message()));
    }
  }
  if (!std::filesystem::is_directory(directory, error)) {
    return base::Error::io("create directory " + directory.native())
        .with_cause(base::Error::io(error ? error.message() : "not a folder"));
  }
  return base::ok();
}

base::Result<void> set_aside_undecodable(const std::filesystem::path& target,
                                         const std::function<bool(std::string_view)>& decodes) {
  // A file that cannot be read now (EIO, EMFILE, a folder in its place) is an error and is kept:
  // only one that reads and does not decode is set aside (base/state_file.h).
  auto text = TRY(base::read_state_file_text(target, std::numeric_limits<std::size_t>::max()));
  if (!text.text || decodes(*text.text)) return base::ok();
  TRY(base::set_state_file_aside(target, "it does not decode"));
  return base::ok();
}

base::Result<void> write_json_state_file(const std::filesystem::path& target, std::string_view text,
                                         const std::function<bool(std::string_view)>& decodes,
                                         base::FileMode mode) {
  TRY(make_directories(target.parent_path()));
  TRY(set_aside_undecodable(target, decodes));
  return base::write_file_atomic_via(target, temporary_sibling(target, "json.tmp"), text, mode);
}

}  // namespace varmello::sync::internal
