/*
 * Takes the last name out of a path by its text alone, and walks folders with a stack of open
 * directory iterators rather than recursion. The top iterator is the folder being listed; entering
 * a child pushes its iterator, and an exhausted one is popped so that its parent resumes.
 */
#include "core/file_walk_internal.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace varmello::core::internal {

namespace fs = std::filesystem;

// The last part that is neither empty nor "." decides: "/a/b/./" and "a/../b" both give "b", while
// "a/.." gives none.
std::optional<std::string> final_name_bytes(const fs::path& path) {
  std::string_view text = path.native();
  std::optional<std::string_view> last;
  bool last_is_parent = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      last = part;
      last_is_parent = part == "..";
    }
    start = end + 1;
  }
  if (!last || last_is_parent) return std::nullopt;
  return std::string(*last);
}

std::optional<std::string> final_name_text(const fs::path& path) {
  auto name = final_name_bytes(path);
  if (!name || !base::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

void walk_tree(const fs::path& root, const WalkVisitor& visit) {
  std::error_code error;
  fs::directory_iterator first(root, fs::directory_options::none, error);
  if (error) return;
  std::vector<fs::directory_iterator> stack;
  stack.push_back(std::move(first));
  while (!stack.empty()) {
    fs::directory_iterator& top = stack.back();
    // A default-constructed iterator is the end, whether reached by listing or set below after a
    // failed advance.
    if (top == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    // Copied out before the advance, which may change the entry the iterator holds. Advancing
    // first leaves the parent at its next sibling when the walk returns from a child; top is not
    // used after push_back, which can move the stack's elements.
    fs::directory_entry entry = *top;
    top.increment(error);
    if (error) {
      // The rest of this folder cannot be read; what was read is kept.
      top = fs::directory_iterator();
      error.clear();
    }
    WalkStep step = visit(entry);
    if (step == WalkStep::stop) return;
    if (step != WalkStep::enter) continue;
    // The entry's own type as the folder listing gave it: no call per entry where it did.
    const bool is_link = entry.is_symlink(error);
    const bool is_folder = !error && !is_link && entry.is_directory(error);
    if (error || !is_folder) {
      error.clear();
      continue;
    }
    fs::directory_iterator child(entry.path(), fs::directory_options::none, error);
    if (error) {
      error.clear();
      continue;
    }
    stack.push_back(std::move(child));
  }
}

bool folder_has_entries(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::none, error);
  return !error && it != fs::directory_iterator();
}

}  // namespace varmello::core::internal
