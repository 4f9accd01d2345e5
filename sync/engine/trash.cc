#include "sync/engine/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "base/syscall.h"
#include "base/text.h"
#include "sync/config/ignore.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/safe_join.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

base::Error file_system_error(std::string message, const std::error_code& error) {
  return base::Error::io(std::move(message)).with_cause(base::Error::io(error.message()));
}

base::Result<void> make_parent(const fs::path& path) {
  return make_directories(path.parent_path());
}

// rename(2) that never replaces what stands at `to`: it fails with EEXIST instead. A file system
// that cannot rename so (EINVAL) is asked whether `to` is free first.
base::Result<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  std::string what = "rename " + from.native() + " to " + to.native();
  auto renamed = base::sys::check_system_call(
      what, ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
  if (renamed) return base::ok();
  if (base::os_error_code(renamed.error()) != EINVAL) return std::unexpected(renamed.error());
  if (base::sys::lstat(to)) return std::unexpected(base::system_error(what, EEXIST));
  return base::sys::rename(from, to);
}

// Whether a failure to put a file at a name says that the name is taken (by a file, or by a
// file where a folder on its way should be), so that the next name is to be tried.
bool name_taken(const base::Error& error) {
  auto code = base::os_error_code(error);
  return code == EEXIST || code == ENOTEMPTY || code == ENOTDIR || code == EISDIR;
}

// How many names are tried for one trashed file or conflict copy before giving up.
constexpr int kNameAttempts = 1000;

// The `attempt`th stamp of a moment: the stamp itself, then "<stamp>-2", "<stamp>-3", ...
std::string numbered_stamp(const std::string& stamp, int attempt) {
  return attempt == 0 ? stamp : stamp + "-" + std::to_string(attempt + 1);
}

// The stamp folder's moment and number, for ordering: "<stamp>-<n>" is the nth of its second.
std::pair<std::string_view, std::uint64_t> stamp_order(std::string_view stamp) {
  constexpr std::size_t kStampLength = 15;  // "%Y%m%d-%H%M%S"
  if (stamp.size() > kStampLength + 1 && stamp.size() <= kStampLength + 10 &&
      stamp[kStampLength] == '-') {
    std::string_view digits = stamp.substr(kStampLength + 1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {stamp.substr(0, kStampLength), std::stoull(std::string(digits))};
    }
  }
  return {stamp, 1};
}

// Puts `source` at the first free conflict name of `relative_path` beside it (made on
// `device_name` now) by `place`, which must never replace a file: rename_no_replace, or a copy
// through a temporary sibling.
template <class Place>
base::Result<fs::path> place_at_conflict_name(const fs::path& source, std::string_view device_name,
                                              Place place) {
  std::string stamp = local_time_stamp(std::time(nullptr));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path copy =
        source.parent_path() /
        conflict_copy_name(source.filename().native(), device_name, numbered_stamp(stamp, attempt));
    auto placed = place(copy);
    if (placed) return copy;
    if (!name_taken(placed.error())) {
      return std::unexpected(base::Error::io("Failed to copy conflict file to " + copy.native())
                                 .with_cause(placed.error()));
    }
  }
  return std::unexpected(
      base::Error::conflict("No free conflict copy name beside " + source.native()));
}

// Whether a folder on the way from `root` down to `path` (below `root`, `path` itself not
// included) is a symbolic link. The trash lies inside the sync folder, so a link put in it (the
// trash folder itself, a stamp folder, a folder of a trashed path) would lead a move in or out
// of the trash to wherever it points: the service's own settings, say.
bool passes_link_below(const fs::path& root, const fs::path& path) {
  fs::path on_the_way = root;
  const fs::path relative = path.lexically_relative(root);
  for (auto component = relative.begin(); component != relative.end(); ++component) {
    if (std::next(component) == relative.end()) break;
    on_the_way /= *component;
    auto status = base::sys::lstat(on_the_way);
    if (!status) return false;  // nothing below a missing folder exists either
    if (S_ISLNK(status->st_mode)) return true;
  }
  return false;
}

base::Error trash_crosses_link(const fs::path& path) {
  return base::Error::permission("The trash path crosses a symbolic link: " + path.native());
}

// Every regular file below `folder`, in the order the file system lists them, links not
// followed (`folder` itself included), unreadable entries passed over. `visit` returns false to
// stop.
template <class Visit>
void walk_regular_files(const fs::path& folder, Visit visit) {
  if (auto status = base::sys::lstat(folder); !status || !S_ISDIR(status->st_mode)) return;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) {
      error.clear();
      continue;
    }
    std::error_code type_error;
    if (it->symlink_status(type_error).type() != fs::file_type::regular || type_error) continue;
    if (!visit(it->path())) return;
  }
}

}  // namespace

std::string local_time_stamp(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return std::string(text, length);
}

std::string conflict_copy_name(std::string_view file_name, std::string_view device_name,
                               std::string_view stamp) {
  // The stem and extension as the last "." splits them; a name that is only a leading dot and
  // more (".bashrc") is all stem.
  std::string_view stem = file_name, extension;
  auto dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    stem = file_name.substr(0, dot);
    extension = file_name.substr(dot + 1);
  }
  std::string stem_text = stem.empty() || !base::is_valid_utf8(stem) ? "file" : std::string(stem);
  if (!base::is_valid_utf8(extension)) extension = {};

  // One "-" for each character that is not an ASCII letter, digit, "-" or "_".
  std::string device;
  for (unsigned char c : base::lossy_utf8(device_name)) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte of the character already replaced
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
    device += kept ? static_cast<char>(c) : '-';
  }
  std::string mark = " (ütközés - " + device + " " + std::string(stamp) + ")";
  if (!extension.empty()) mark += "." + std::string(extension);
  // A name may have 255 bytes: the stem of a long name is shortened (at a character's start)
  // so that the copy can be made at all. A mark too long for any stem is left as it is.
  constexpr std::size_t kMaxNameBytes = 255;
  if (stem_text.size() + mark.size() > kMaxNameBytes && mark.size() < kMaxNameBytes) {
    std::size_t keep = kMaxNameBytes - mark.size();
    while (keep > 0 && (static_cast<unsigned char>(stem_text[keep]) & 0xC0) == 0x80) --keep;
    if (keep > 0) stem_text.resize(keep);
  }
  return stem_text + mark;
}

base::Result<void> move_to_trash(const fs::path& root, std::string_view relative_path) {
  fs::path source = TRY(safe_join(root, relative_path));
  if (!base::sys::lstat(source)) return base::ok();
  // Two moves of one path within a second go to "<stamp>", "<stamp>-2", ...: a trashed
  // version never replaces another.
  std::string stamp = local_time_stamp(std::time(nullptr));
  fs::path relative = source.lexically_relative(root);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    fs::path folder = root / kTrashDirName / numbered_stamp(stamp, attempt);
    fs::path destination = folder / relative;
    if (passes_link_below(root, destination)) {
      return std::unexpected(trash_crosses_link(destination));
    }
    bool folder_was_there = base::sys::lstat(folder).has_value();
    if (auto parent = make_parent(destination); !parent) {
      // An earlier trashed file stands where a folder of this path must go: the next folder.
      if (folder_was_there) continue;
      return std::unexpected(parent.error());
    }
    auto moved = rename_no_replace(source, destination);
    if (moved) return base::ok();
    if (!name_taken(moved.error())) {
      return std::unexpected(base::Error::io("Failed to move " + source.native() + " to trash")
                                 .with_cause(moved.error()));
    }
  }
  return std::unexpected(base::Error::io("Failed to move " + source.native() + " to trash")
                             .with_cause(base::Error::conflict("no free name in the trash")));
}

// The open folders of one TrashMover: those of the sync folder by relative path, and those of
// the trash by stamp folder and relative path. A folder that is missing or not a folder is
// remembered as such (an invalid descriptor) with the error that opening it gave.
struct TrashMover::Folders {
  base::UniqueFd root;
  std::string stamp;
  std::unordered_map<std::string, std::pair<base::UniqueFd, int>> source;
  std::unordered_map<std::string, std::pair<base::UniqueFd, int>> trash;
  std::unordered_map<std::string, bool> stamp_was_there;
};

namespace {

// `parent` joined with `name` as the relative text of the folders above.
std::string joined_relative(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : std::string(parent) + "/" + std::string(name);
}

// Opens the folder `name` in `parent` without following a link; the error number when it
// cannot be: ELOOP for a link (which the kernel may answer ENOTDIR for), ENOTDIR for another
// file.
std::pair<base::UniqueFd, int> open_folder_in(int parent, const std::string& name) {
  base::UniqueFd folder(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder) return {std::move(folder), 0};
  int error = errno;
  if (error == ENOTDIR || error == ELOOP) {
    struct ::stat status {};
    bool link = ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode);
    error = link ? ELOOP : ENOTDIR;
  }
  return {base::UniqueFd(), error};
}

}  // namespace

TrashMover::TrashMover(fs::path root)
    : root_(std::move(root)), folders_(std::make_unique<Folders>()) {
  folders_->root.reset(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  folders_->stamp = local_time_stamp(std::time(nullptr));
}

TrashMover::~TrashMover() = default;

base::Result<void> TrashMover::move(std::string_view relative_path) {
  // What needs the exact refusals or is not written as the scan writes paths goes the long way.
  if (!folders_->root || !is_plain_relative_path(relative_path) || should_ignore(relative_path))
    return move_to_trash(root_, relative_path);
  const std::size_t slash = relative_path.rfind('/');
  const std::string parent(slash == std::string_view::npos ? std::string_view()
                                                           : relative_path.substr(0, slash));
  const std::string leaf(relative_path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  const fs::path source = root_ / relative_path;

  // The file's folder, each folder on the way opened in the one before.
  int source_folder = folders_->root.get();
  std::string walked;
  for (std::size_t start = 0; !parent.empty() && start <= parent.size();) {
    std::size_t end = parent.find('/', start);
    if (end == std::string::npos) end = parent.size();
    std::string name = parent.substr(start, end - start);
    std::string here = joined_relative(walked, name);
    auto found = folders_->source.find(here);
    if (found == folders_->source.end())
      found = folders_->source.emplace(here, open_folder_in(source_folder, name)).first;
    const auto& [fd, error] = found->second;
    if (!fd) {
      if (error == ENOENT || error == ENOTDIR) return base::ok();  // nothing there to move
      if (error == ELOOP)
        return base::Error::permission("Relative path crosses a symbolic link: " +
                                       std::string(relative_path));
      return std::unexpected(base::system_error("open " + (root_ / here).native(), error));
    }
    source_folder = fd.get();
    walked = std::move(here);
    start = end + 1;
  }
  struct ::stat status {};
  if (::fstatat(source_folder, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return base::ok();
  if (S_ISLNK(status.st_mode))
    return base::Error::permission("Relative path crosses a symbolic link: " +
                                   std::string(relative_path));

  auto failed = [&](base::Error cause) {
    return std::unexpected(base::Error::io("Failed to move " + source.native() + " to trash")
                               .with_cause(std::move(cause)));
  };
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string stamp_folder = numbered_stamp(folders_->stamp, attempt);
    // The trash, its stamp folder and the folders of the path, made where missing.
    int folder = folders_->root.get();
    std::string key;
    bool blocked = false;
    std::vector<std::string> names = {std::string(kTrashDirName), stamp_folder};
    for (std::size_t start = 0; !parent.empty() && start <= parent.size();) {
      std::size_t end = parent.find('/', start);
      if (end == std::string::npos) end = parent.size();
      names.push_back(parent.substr(start, end - start));
      start = end + 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      key = key.empty() ? names[i] : key + "/" + names[i];
      auto found = folders_->trash.find(key);
      if (found == folders_->trash.end()) {
        if (i == 1) {
          struct ::stat was {};
          folders_->stamp_was_there[stamp_folder] =
              ::fstatat(folder, names[i].c_str(), &was, AT_SYMLINK_NOFOLLOW) == 0;
        }
        if (::mkdirat(folder, names[i].c_str(), 0777) != 0 && errno != EEXIST) {
          const int made = errno;
          if (made == ENOTDIR) {
            found = folders_->trash.emplace(key, std::pair{base::UniqueFd(), ENOTDIR}).first;
          } else {
            return failed(base::system_error("mkdir " + (root_ / key).native(), made));
          }
        } else {
          found = folders_->trash.emplace(key, open_folder_in(folder, names[i])).first;
        }
      }
      const auto& [fd, error] = found->second;
      if (!fd) {
        if (error == ELOOP) return std::unexpected(trash_crosses_link(root_ / key));
        // An earlier trashed file stands where a folder of this path must go: the next stamp
        // folder, when this one was there before the pass.
        if ((error == ENOTDIR || error == EEXIST) && i >= 2 &&
            folders_->stamp_was_there[stamp_folder]) {
          blocked = true;
          break;
        }
        return failed(base::system_error("open " + (root_ / key).native(), error));
      }
      folder = fd.get();
    }
    if (blocked) continue;
    int moved = ::renameat2(source_folder, leaf.c_str(), folder, leaf.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
      // A file system that cannot rename without replacing: asked whether the name is free.
      struct ::stat taken {};
      if (::fstatat(folder, leaf.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else {
        moved = ::renameat(source_folder, leaf.c_str(), folder, leaf.c_str());
      }
    }
    if (moved == 0) return base::ok();
    const int error = errno;
    base::Error cause = base::system_error("rename " + source.native(), error);
    if (!name_taken(cause)) return failed(std::move(cause));
  }
  return failed(base::Error::conflict("no free name in the trash"));
}

base::Result<fs::path> save_conflict_copy(const fs::path& root, std::string_view relative_path,
                                          std::string_view device_name) {
  fs::path source = TRY(safe_join(root, relative_path));
  if (!base::sys::lstat(source)) {
    return std::unexpected(base::Error::not_found("Cannot save conflict copy for missing file: " +
                                                  std::string(relative_path)));
  }
  // The copy is written whole beside its name first and then given the name, which it never
  // takes from another file.
  return place_at_conflict_name(
      source, device_name, [&](const fs::path& copy) -> base::Result<void> {
        // Beside the copy's name, or in a short name of its own where that would pass the 255
        // bytes of a name.
        std::string unique = "." + base::random_hex(16) + std::string(kHeldSiblingSuffix);
        fs::path temporary = copy;
        if (copy.filename().native().size() + unique.size() > 255) {
          temporary = copy.parent_path() / ("conflict" + unique);
        } else {
          temporary += unique;
        }
        std::error_code error;
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
        if (error) {
          fs::remove(temporary, error);
          return std::unexpected(file_system_error("copy " + source.native(), error));
        }
        auto named = rename_no_replace(temporary, copy);
        if (!named) (void)base::sys::unlink(temporary);
        return named;
      });
}

base::Result<fs::path> move_aside_as_conflict_copy(const fs::path& root,
                                                   std::string_view relative_path,
                                                   std::string_view device_name) {
  fs::path source = TRY(safe_join(root, relative_path));
  if (!base::sys::lstat(source)) {
    return std::unexpected(base::Error::not_found("Cannot save conflict copy for missing file: " +
                                                  std::string(relative_path)));
  }
  return place_at_conflict_name(
      source, device_name, [&](const fs::path& copy) { return rename_no_replace(source, copy); });
}

std::optional<fs::path> find_trashed_file_by_hash(const fs::path& root, std::uint64_t expected_size,
                                                  std::string_view expected_hash) {
  std::optional<fs::path> found;
  walk_regular_files(root / kTrashDirName, [&](const fs::path& path) {
    auto status = base::sys::lstat(path);
    if (!status || static_cast<std::uint64_t>(status->st_size) != expected_size) return true;
    auto hash = hash_file(path);
    if (hash && *hash == expected_hash) {
      found = path;
      return false;
    }
    return true;
  });
  return found;
}

base::Result<std::vector<TrashItem>> list_trash_items(const fs::path& root) {
  fs::path trash = root / kTrashDirName;
  std::vector<TrashItem> items;
  walk_regular_files(trash, [&](const fs::path& path) {
    std::string text = base::path_to_text(path.lexically_relative(trash));
    std::replace(text.begin(), text.end(), '\\', '/');
    auto slash = text.find('/');
    if (slash == std::string::npos) return true;
    auto status = base::sys::lstat(path);
    std::uint64_t size = status ? static_cast<std::uint64_t>(status->st_size) : 0;
    items.push_back({text, text.substr(0, slash), text.substr(slash + 1), size});
    return true;
  });
  std::stable_sort(items.begin(), items.end(), [](const TrashItem& a, const TrashItem& b) {
    if (a.stamp != b.stamp) return stamp_order(a.stamp) > stamp_order(b.stamp);
    return a.rel_path < b.rel_path;
  });
  return items;
}

base::Result<void> restore_from_trash(const fs::path& root, std::string_view stamp,
                                      std::string_view relative_path) {
  if (stamp.empty() || stamp.find_first_of("/\\") != std::string_view::npos ||
      stamp.find("..") != std::string_view::npos || stamp.find('\0') != std::string_view::npos) {
    return std::unexpected(base::Error::invalid("Invalid trash timestamp"));
  }
  fs::path target = TRY(safe_join(root, relative_path));
  fs::path source = root / kTrashDirName / std::string(stamp) / target.lexically_relative(root);
  if (passes_link_below(root, source)) return std::unexpected(trash_crosses_link(source));
  if (!base::sys::lstat(source)) {
    return std::unexpected(base::Error::not_found("Trash file not found: " + std::string(stamp) +
                                                  "/" + std::string(relative_path)));
  }
  TRY(make_parent(target));
  // A file that stands at the path now is the user's newer version: it goes to the trash, so
  // that the restore never destroys one version to bring back another.
  if (auto standing = base::sys::lstat(target); standing && !S_ISDIR(standing->st_mode)) {
    TRY(move_to_trash(root, relative_path));
  }
  auto moved = rename_no_replace(source, target);
  if (!moved) {
    return std::unexpected(base::Error::io("Failed to restore " + target.native() + " from trash")
                               .with_cause(moved.error()));
  }
  return base::ok();
}

}  // namespace varmello::sync
