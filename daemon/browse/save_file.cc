#include "daemon/browse/save_file.h"

#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/path_within.h"
#include "base/text.h"
#include "daemon/browse/browse_places.h"
#include "daemon/browse/request_paths.h"
#include "daemon/core/service_folders.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// Names a save tries when other saves keep taking the free one first.
constexpr int kClaimAttempts = 64;

bool exists_without_following(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

fs::path target_folder(const std::optional<std::string>& dest_dir,
                       const std::optional<std::string>& default_subdir) {
  if (dest_dir) {
    const std::string_view text = base::trim_white_space(*dest_dir);
    if (!text.empty() && text != "default") {
      if (auto path = request_local_path(text)) {
        std::error_code error;
        if (fs::is_regular_file(*path, error) && path->has_parent_path()) {
          return path->parent_path();
        }
        return *path;
      }
    }
  }
  if (default_subdir) return resolve_default_save_dir(std::string_view(*default_subdir));
  return resolve_default_save_dir(std::nullopt);
}

// Claims `name` (or the first free name after it) for `content` without replacing anything:
// the bytes are written to a hidden sibling first, then linked under the name, which fails when
// the name was taken meanwhile (another save at the same moment), so the next free name is
// tried. Where the file system has no hard links, the staged file is renamed after the check.
base::Result<SavedFile> place_without_replacing(const fs::path& folder, const std::string& name,
                                                std::string_view content) {
  const fs::path staged = folder / ("." + name + ".saving." + base::random_hex(12));
  TRY(base::write_file_atomic(staged, content));
  auto discard_staged = [&staged] {
    std::error_code ignored;
    fs::remove(staged, ignored);
  };
  std::string chosen = name;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    if (exists_without_following(folder / chosen)) {
      chosen = free_file_name(folder, name);
      if (exists_without_following(folder / chosen)) continue;  // every numbered name is taken
    }
    std::error_code error;
    fs::create_hard_link(staged, folder / chosen, error);
    if (!error) {
      discard_staged();
      return SavedFile{.path = folder / chosen, .filename = chosen};
    }
    if (error == std::errc::file_exists) continue;
    if (error == std::errc::operation_not_permitted || error == std::errc::not_supported ||
        error == std::errc::function_not_supported) {
      fs::rename(staged, folder / chosen, error);
      if (!error) return SavedFile{.path = folder / chosen, .filename = chosen};
    }
    discard_staged();
    return base::Error::io("Failed to write " + base::path_to_text(folder / chosen) + ": " +
                           error.message());
  }
  discard_staged();
  return base::Error::conflict("No free file name for " + name + " in " +
                               base::path_to_text(folder));
}

}  // namespace

base::Result<SavedFile> write_bytes_to_target_dir(const std::optional<std::string>& dest_dir,
                                                  const std::optional<std::string>& default_subdir,
                                                  std::string_view file_name,
                                                  std::string_view content, bool overwrite,
                                                  const base::WalledFolders* refused_folders) {
  for (const auto* text : {&dest_dir, &default_subdir}) {
    if (*text && holds_nul_byte(**text)) return base::Error::invalid("Path contains a NUL byte");
  }
  const fs::path folder = target_folder(dest_dir, default_subdir);
  const std::string name = sanitize_filename(file_name);
  // Judged where the file lands, before any folder is made: the bytes (a peer's attachment, a
  // page's export) must never replace the service's settings, keys or database. A numbered name
  // lands in the same folder.
  if (refused_folders && refused_folders->holds(base::canonical_or_normal(folder / name))) {
    return base::Error::permission(save_into_service_folder_text(folder));
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return base::Error::io("Failed to create folder " + base::path_to_text(folder) + ": " +
                           error.message());
  }
  if (overwrite) {
    TRY(base::write_file_atomic(folder / name, content));
    return SavedFile{.path = folder / name, .filename = name};
  }
  return place_without_replacing(folder, name, content);
}

}  // namespace varmello::daemon
