#include "daemon/drives/restore_writer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/path_within.h"
#include "vfs/file_system.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// Whether `path` is `root` or lies below it, comparing whole components.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

base::Error system_error(const std::error_code& error) {
  return base::Error::io(error.message() + " (os error " + std::to_string(error.value()) + ")");
}

}  // namespace

base::Result<bool> write_restored_file(const fs::path& target_dir, std::string_view rel_path,
                                       std::string_view bytes,
                                       const base::WalledFolders& own_folders,
                                       AtRestoredName at_name) {
  const auto is_service_path = [&](const fs::path& path) { return own_folders.holds(path); };
  const auto refused = [] {
    return base::Error::permission(std::string(kRestoreIntoServiceFolderMessage));
  };
  std::error_code error;
  const fs::path root = fs::canonical(target_dir, error);
  if (error) return system_error(error);
  if (is_service_path(root)) return refused();
  const fs::path relative(rel_path);
  // Folder by folder, so that nothing is made outside the target on the way. Each folder is
  // canonical here: the root is, the pieces are plain names, and a link is resolved below.
  fs::path folder = root;
  for (const auto& piece : relative.parent_path()) {
    folder /= piece;
    if (is_service_path(folder)) return refused();
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error && status.type() != fs::file_type::not_found) return system_error(error);
    if (!fs::exists(status)) {
      fs::create_directory(folder, error);
      if (error) return system_error(error);
      continue;
    }
    if (fs::is_symlink(status)) {
      folder = fs::canonical(folder, error);
      if (error) return system_error(error);
      if (!is_within(folder, root)) {
        return base::Error::permission("Az útvonal a célmappán kívülre vezet");
      }
      if (is_service_path(folder)) return refused();
    }
    if (!fs::is_directory(folder, error)) {
      return system_error(std::make_error_code(std::errc::not_a_directory));
    }
  }
  const fs::path destination = folder / relative.filename();
  if (is_service_path(destination)) return refused();
  if (at_name == AtRestoredName::replace) {
    TRY(base::write_file_atomic(destination, bytes));
    return true;
  }
  // Complete under a hidden name of its own first, then given the destination's name only while
  // nothing has it.
  const fs::path staged = folder / (".restoring." + base::random_hex(16));
  TRY(base::write_file_atomic(staged, bytes));
  auto placed = vfs::rename_no_replace(staged, destination);
  if (placed) return true;
  std::error_code ignored;
  fs::remove(staged, ignored);
  if (base::os_error_code(placed.error()) == EEXIST) return false;
  return std::move(placed).error();
}

}  // namespace varmello::daemon
