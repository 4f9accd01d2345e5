#include "sync/engine/state_file_internal.h"

#include <system_error>

#include "base/file_io.h"

namespace varmello::sync::internal {

base::Result<void> write_engine_state_file(const std::filesystem::path& path,
                                           std::string_view text) {
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return std::unexpected(base::Error::io("create directory " + path.parent_path().native())
                                 .with_cause(base::Error::io(error.message())));
    }
  }
  std::filesystem::path temporary = path;
  temporary.replace_extension("json.tmp");
  return base::write_file_atomic_via(path, temporary, text);
}

}  // namespace varmello::sync::internal
