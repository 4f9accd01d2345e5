/*
 * Replaces a state file as a whole through a temporary sibling, after making its parent folders.
 */
#include "sync/engine/state_file_internal.h"

#include <system_error>

#include "base/file_io.h"
#include "sync/engine/folder_tools.h"

namespace varmello::sync::internal {

base::Result<void> write_engine_state_file(const std::filesystem::path& path,
                                           std::string_view text) {
  if (path.has_parent_path()) TRY(make_directories(path.parent_path()));
  std::filesystem::path temporary = path;
  // Only the last extension is swapped: "state.json" gives "state.json.tmp" in the same folder.
  temporary.replace_extension("json.tmp");
  return base::write_file_atomic_via(path, temporary, text);
}

}  // namespace varmello::sync::internal
