#include "sync/config/state_file_internal.h"

#include <string>
#include <system_error>

#include "base/set_aside.h"

namespace varmello::sync::internal {

std::filesystem::path temporary_sibling(const std::filesystem::path& target,
                                        std::string_view extension) {
  std::filesystem::path temporary = target;
  temporary.replace_extension(extension);
  return temporary;
}

base::Result<void> make_directories(const std::filesystem::path& directory) {
  if (directory.empty()) return base::ok();
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return base::Error::io("create directory " + directory.native())
        .with_cause(base::Error::io(error.message()));
  }
  return base::ok();
}

base::Result<void> set_aside_undecodable(const std::filesystem::path& target,
                                         const std::function<bool(std::string_view)>& decodes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(target, error)) return base::ok();
  auto text = base::read_file(target);
  if (text && decodes(*text)) return base::ok();
  TRY(base::set_damaged_file_aside(target, text ? "it does not decode" : "it cannot be read"));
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
