#pragma once
// The bounded walks (of the file browser, of a chat attachment) share one folder walk: depth first,
// each folder before its contents, the entries of a folder in the order the system lists them,
// symbolic links never followed, folders that cannot be listed and entries that vanish passed over.

#include <cstddef>
#include <filesystem>
#include <functional>

namespace varmello::vfs {

struct FolderWalkStep {
  const std::filesystem::directory_entry& entry;
  std::size_t depth;  // 1 for the root's own entries
};

// Calls `visit` for every entry below `root` (the root itself is not visited), entering folders
// down to `max_depth` levels below the root. `visit` returns false to end the walk. Blocking.
void walk_folder(const std::filesystem::path& root, std::size_t max_depth,
                 const std::function<bool(const FolderWalkStep&)>& visit);

}  // namespace varmello::vfs
