#include "sync/engine/trash.h"

#include <algorithm>
#include <system_error>

#include "base/syscall.h"
#include "base/text.h"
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

// Every regular file below `folder`, in the order the file system lists them, links not
// followed, unreadable entries passed over. `visit` returns false to stop.
template <class Visit>
void walk_regular_files(const fs::path& folder, Visit visit) {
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
  std::string name = stem_text + " (ütközés - " + device + " " + std::string(stamp) + ")";
  if (!extension.empty()) name += "." + std::string(extension);
  return name;
}

base::Result<void> move_to_trash(const fs::path& root, std::string_view relative_path) {
  fs::path source = TRY(safe_join(root, relative_path));
  if (!base::sys::lstat(source)) return base::ok();
  fs::path destination =
      root / kTrashDirName / local_time_stamp(std::time(nullptr)) / source.lexically_relative(root);
  TRY(make_parent(destination));
  auto moved = base::sys::rename(source, destination);
  if (!moved) {
    return std::unexpected(base::Error::io("Failed to move " + source.native() + " to trash")
                               .with_cause(moved.error()));
  }
  return base::ok();
}

base::Result<fs::path> save_conflict_copy(const fs::path& root, std::string_view relative_path,
                                          std::string_view device_name) {
  fs::path source = TRY(safe_join(root, relative_path));
  if (!base::sys::lstat(source)) {
    return std::unexpected(base::Error::not_found("Cannot save conflict copy for missing file: " +
                                                  std::string(relative_path)));
  }
  fs::path copy = source.parent_path() / conflict_copy_name(source.filename().native(), device_name,
                                                            local_time_stamp(std::time(nullptr)));
  std::error_code error;
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
  if (error) {
    return std::unexpected(
        file_system_error("Failed to copy conflict file to " + copy.native(), error));
  }
  return copy;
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
    if (a.stamp != b.stamp) return a.stamp > b.stamp;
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
  if (!base::sys::lstat(source)) {
    return std::unexpected(base::Error::not_found("Trash file not found: " + std::string(stamp) +
                                                  "/" + std::string(relative_path)));
  }
  TRY(make_parent(target));
  auto moved = base::sys::rename(source, target);
  if (!moved) {
    return std::unexpected(base::Error::io("Failed to restore " + target.native() + " from trash")
                               .with_cause(moved.error()));
  }
  return base::ok();
}

}  // namespace varmello::sync
