#pragma once
// Turning a relative path received from a peer or a route into a path inside the sync folder.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

namespace varmello::sync {

// `sync_dir` joined with the components of `relative_path`. Refused: a path `should_ignore`
// reserves ("Ignored or reserved relative path: {path}", the empty path too); a leading "/",
// a leading ".", a ".." anywhere, or a NUL byte ("Unsafe relative path rejected: {path}"); a
// path with no component left ("Empty relative path rejected"); and a path whose existing part
// inside the sync folder passes through a symbolic link, the last component included
// ("Relative path crosses a symbolic link: {path}"), so that a peer can never read or write
// outside the folder through a link placed in it.
base::Result<std::filesystem::path> safe_join(const std::filesystem::path& sync_dir,
                                              std::string_view relative_path);

// Whether `relative_path` is written the one way the scan writes a path: components one "/"
// apart, none of them empty, "." or "..", no NUL byte and no backslash. `safe_join` takes
// "a/./b" and "a//b" as "a/b"; a peer's record written so would name a file the scan knows under
// another text, and the folder rules, which are matched by text, would not see the folder it lies
// in. The scan writes a backslash in a name as "/": a file made under a name with one would be
// recorded at the next scan under a path that names no file, and its own path as deleted.
bool is_plain_relative_path(std::string_view relative_path);

// `safe_join` for the many paths of one pass over a folder (the pull phase's look at every file
// it is to download), with what it found on disk: each folder on the way is looked at once per
// joiner instead of once per path below it, and a folder the caller marks as fresh (one it has
// just made) has its names listed once, so that a file that is not there costs no system call.
// The answers are those of the moment each folder was first looked at: whatever then writes
// through a joined path checks it again where it opens or places the file.
class FolderJoiner {
 public:
  explicit FolderJoiner(std::filesystem::path sync_dir);

  struct Joined {
    std::filesystem::path path;
    std::optional<struct stat> status;  // lstat of the path; nothing when nothing is there
  };
  // The refusals and texts of `safe_join`.
  base::Result<Joined> join(std::string_view relative_path);
  // A folder (relative to the sync folder, as `join` takes it) worth listing at its first
  // look: most of its names are to be asked for.
  void mark_fresh(std::string_view relative_folder);

 private:
  struct Folder {
    bool exists = false;
    bool link = false;
    std::optional<std::set<std::string, std::less<>>> names;  // when listed
  };
  const Folder& folder(const std::string& relative);

  std::filesystem::path sync_dir_;
  std::unordered_map<std::string, Folder> folders_;
  std::set<std::string, std::less<>> fresh_;
};

}  // namespace varmello::sync
