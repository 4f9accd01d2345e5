#include "base/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/folder_entries.h"
#include "base/syscall.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;
using Hook = std::function<void(const fs::path&)>;

struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

bool failed_with(const Error& error, int code) { return os_error_code(error) == code; }

// Every entry of the folder open as `folder`: all names are read before any is removed, since
// removing entries while reading a folder may skip some.
Result<std::vector<Entry>> read_entries(int folder, const fs::path& shown) {
  std::vector<Entry> entries;
  TRY(for_each_folder_entry(folder, shown.native(), [&](std::string_view name, unsigned char type) {
    entries.push_back({std::string(name), type});
  }));
  return entries;
}

Result<void> remove_entry(int parent, const Entry& entry, const fs::path& shown,
                          const Hook& before_entry);

Result<void> empty_folder(int folder, const fs::path& shown, const Hook& before_entry) {
  for (const Entry& entry : TRY(read_entries(folder, shown))) {
    TRY(remove_entry(folder, entry, shown / entry.name, before_entry));
  }
  return ok();
}

// unlinkat of `name` in `parent`; an entry already gone counts as removed.
Result<void> unlink_entry(int parent, const Entry& entry, const fs::path& shown, int flags) {
  auto removed = sys::check_system_call("remove " + shown.native(),
                                        ::unlinkat(parent, entry.name.c_str(), flags));
  if (!removed && !failed_with(removed.error(), ENOENT)) return std::move(removed).error();
  return ok();
}

// Removes the entry `entry` of the folder open as `parent`. A folder is opened without following
// a link, emptied through its descriptor and removed; anything else, a link above all, is
// unlinked itself.
Result<void> remove_entry(int parent, const Entry& entry, const fs::path& shown,
                          const Hook& before_entry) {
  if (before_entry) before_entry(shown);
  if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) {
    auto removed = unlink_entry(parent, entry, shown, 0);
    // unlink refuses a folder with EISDIR: the entry became one since it was read.
    if (removed || !failed_with(removed.error(), EISDIR)) return removed;
  }
  auto opened = sys::check_system_call(
      "open " + shown.native(),
      ::openat(parent, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) {
    const Error& error = opened.error();
    if (failed_with(error, ENOENT)) return ok();
    // Not a folder (a link is refused by O_NOFOLLOW with ELOOP, or ENOTDIR): the entry itself.
    if (failed_with(error, ENOTDIR) || failed_with(error, ELOOP)) {
      return unlink_entry(parent, entry, shown, 0);
    }
    return std::move(opened).error();
  }
  {
    UniqueFd folder(static_cast<int>(*opened));
    TRY(empty_folder(folder.get(), shown, before_entry));
  }
  return unlink_entry(parent, entry, shown, AT_REMOVEDIR);
}

}  // namespace

Result<void> remove_tree(const fs::path& path) { return remove_tree(path, Hook{}); }

Result<void> remove_tree(const fs::path& path, const Hook& before_entry) {
  fs::path named = path;
  if (!named.has_filename()) named = named.parent_path();
  const fs::path name = named.filename();
  if (name.empty() || name == "." || name == "..") {
    return system_error("remove " + path.native(), EINVAL);
  }
  fs::path folder = named.parent_path();
  if (folder.empty()) folder = ".";
  auto parent = sys::open(folder, O_RDONLY | O_DIRECTORY);
  if (!parent) {
    if (failed_with(parent.error(), ENOENT)) return ok();
    return std::move(parent).error();
  }
  return remove_entry(parent->get(), Entry{name.native(), DT_UNKNOWN}, named, before_entry);
}

}  // namespace varmello::base
