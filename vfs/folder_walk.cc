/*
 * Walks a folder tree with a stack of directory iterators instead of recursion. The top iterator
 * belongs to the folder being listed, and the size of the stack is the depth of its entries. Each
 * round copies one entry, moves the iterator on, calls the visitor, and may push the entry's own
 * folder, which is then listed first.
 */
#include "vfs/folder_walk.h"

#include <system_error>
#include <vector>

namespace varmello::vfs {

namespace fs = std::filesystem;

void walk_folder(const fs::path& root, std::size_t max_depth,
                 const std::function<bool(const FolderWalkStep&)>& visit) {
  if (max_depth == 0) return;
  std::vector<fs::directory_iterator> open_folders;
  std::error_code error;
  open_folders.emplace_back(root, fs::directory_options::skip_permission_denied, error);
  if (error) return;
  const fs::directory_iterator end;
  while (!open_folders.empty()) {
    auto& current = open_folders.back();
    if (current == end) {
      open_folders.pop_back();
      continue;
    }
    // A copy, because the increment below changes what the iterator refers to.
    const fs::directory_entry entry = *current;
    current.increment(error);
    if (error) {
      // The folder can no longer be read: what is left of it is passed over.
      current = end;
      error.clear();
    }
    const std::size_t depth = open_folders.size();
    if (!visit(FolderWalkStep{.entry = entry, .depth = depth})) return;
    // is_directory() follows links, so links to folders need the separate test.
    if (depth >= max_depth || !entry.is_directory(error) || entry.is_symlink(error)) {
      error.clear();
      continue;
    }
    fs::directory_iterator below(entry.path(), fs::directory_options::skip_permission_denied,
                                 error);
    if (error) {
      error.clear();
      continue;
    }
    // May move the stack's elements, so `current` must not be used after this.
    open_folders.push_back(std::move(below));
  }
}

}  // namespace varmello::vfs
