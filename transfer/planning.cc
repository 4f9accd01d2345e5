#include "transfer/planning.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "base/ids.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/transfer_request.h"

namespace varmello::transfer {
namespace {

namespace fs = std::filesystem;

// The final name as Path::file_name reads it, ignoring trailing "/" and "." components; none
// for a root, an empty path or a final "..".
std::optional<fs::path> final_name(const fs::path& path) {
  fs::path trimmed = path;
  while (!trimmed.empty() && (trimmed.filename().empty() || trimmed.filename() == ".")) {
    fs::path parent = trimmed.parent_path();
    if (parent == trimmed) break;
    trimmed = parent;
  }
  fs::path name = trimmed.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

core::TransferItem new_item(std::string source_text, std::string dest_text, std::uint64_t size) {
  return core::TransferItem{
      .id = base::new_uuid_v4(),
      .source_path = std::move(source_text),
      .dest_path = std::move(dest_text),
      .total_bytes = size,
  };
}

core::TransferItem new_item(const fs::path& source, const fs::path& dest, std::uint64_t size) {
  return new_item(base::path_to_text(source), base::path_to_text(dest), size);
}

// The sizes of the files of a walk, each looked up by its name in its folder, which stays open
// while the walk lists it: one name to look up per file instead of every folder of its path.
class PlannedFileSizes {
 public:
  // The size of the file at `path` (a link followed), 0 when it cannot be read.
  std::uint64_t size_of(const fs::path& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.rfind('/');
    if (slash != std::string::npos && slash + 1 < text.size()) {
      const std::string_view folder = std::string_view(text).substr(0, slash == 0 ? 1 : slash);
      if (folder != folder_) {
        folder_.assign(folder);
        auto opened = base::sys::open(fs::path(folder_), O_PATH | O_DIRECTORY);
        folder_fd_ = opened ? std::move(*opened) : base::UniqueFd();
      }
      struct stat status;
      if (folder_fd_ && ::fstatat(folder_fd_.get(), text.c_str() + slash + 1, &status, 0) == 0) {
        return S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
      }
      if (folder_fd_) return 0;
    }
    std::error_code error;
    std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
  }

 private:
  std::string folder_;
  base::UniqueFd folder_fd_;
};

// The folder's entries as walk_transfer_source takes them (the preflight counts the same):
// folders become destination folders, regular files and links to them items.
void expand_folder(const fs::path& source, const fs::path& root_dest,
                   const core::TransferOptions& options, const ServiceFolderWall& wall,
                   TransferPlan& plan) {
  plan.dirs.dest_dirs.push_back(root_dest);
  // The walk names each entry as the source joined with its relative path; an item's paths are
  // written as text from the entry's (no path put together and taken apart per file).
  const std::string prefix = (source / "").native();
  const std::string dest_prefix = base::path_to_text(root_dest / "");
  PlannedFileSizes sizes;
  // Links inside are not entered, so an entry's canonical path is the folder's joined with its
  // relative path; only a folder that holds one of the service's folders needs the comparison.
  const fs::path source_canonical = wall.empty() ? fs::path() : canonical_or_norm(source);
  const bool holds_walled = !wall.empty() && wall.inside_of(source_canonical);
  core::walk_transfer_source(source, options, [&](const fs::directory_entry& entry) {
    const std::string& native = entry.path().native();
    if (!native.starts_with(prefix)) return true;
    const std::string_view relative = std::string_view(native).substr(prefix.size());
    std::error_code error;
    // The entry's own type as the folder listing gave it (no call per entry where it did).
    const bool is_link = entry.is_symlink(error);
    if (error) return true;
    if (holds_walled && wall.walls_canonical((source_canonical / relative).lexically_normal())) {
      return true;
    }
    const bool is_folder = !is_link && entry.is_directory(error);
    if (error) return true;
    if (is_folder) {
      plan.dirs.dest_dirs.push_back(root_dest / relative);
      return true;
    }
    bool is_file = !is_link && entry.is_regular_file(error);
    if (error) return true;
    if (is_link) {
      fs::file_status target = fs::status(entry.path(), error);
      is_file = !error && fs::is_regular_file(target);
      error.clear();
      if (is_file && wall.walls(entry.path())) return true;  // a link to the service's files
    }
    if (!is_file) return true;
    plan.items.push_back(new_item(base::path_to_text(entry.path()),
                                  dest_prefix + base::lossy_utf8(relative),
                                  sizes.size_of(entry.path())));  // a link's target's size
    return true;
  });
}

}  // namespace

fs::path canonical_or_norm(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (!error) return canonical;
  if (path.has_parent_path() && path.has_filename()) {
    fs::path parent = fs::canonical(path.parent_path(), error);
    if (!error) return parent / path.filename();
  }
  return path;
}

std::optional<fs::path> path_below(const fs::path& path, const fs::path& folder) {
  auto path_at = path.begin();
  for (const fs::path& part : folder) {
    if (part.empty()) continue;  // a trailing "/" adds an empty component
    if (path_at == path.end() || *path_at != part) return std::nullopt;
    ++path_at;
  }
  fs::path rest;
  for (; path_at != path.end(); ++path_at) {
    if (!path_at->empty()) rest /= *path_at;
  }
  return rest;
}

bool path_is_within(const fs::path& path, const fs::path& folder) {
  return path_below(path, folder).has_value();
}

std::optional<std::string> dest_volume_mount_root(const fs::path& path) {
  std::string text = base::path_to_text(path);
  auto parts = base::split(text, '/');
  auto join = [&](std::size_t count) {
    std::string root;
    for (std::size_t i = 1; i < count; ++i) {
      root += '/';
      root += parts[i];
    }
    return root;
  };
  if (text.starts_with("/Volumes/")) {
    if (parts[2].empty()) return std::nullopt;
    return join(3);
  }
  if ((text.starts_with("/media/") || text.starts_with("/mnt/")) && parts.size() >= 4) {
    if (parts[3].empty()) return std::nullopt;
    return join(4);
  }
  return std::nullopt;
}

base::Result<TransferPlan> expand_transfer_plan(const std::vector<fs::path>& sources,
                                                const fs::path& dest_dir,
                                                const std::optional<std::string>& target_name,
                                                const core::TransferOptions& options,
                                                const ServiceFolderWall& wall) {
  std::optional<std::string> target = TRY(core::effective_target_name(target_name, sources.size()));
  // Resolved as far as it exists (links included) and lexically below that: a destination not
  // made yet, reached through a link or a "." into a source folder, still lies inside it.
  fs::path dest_canonical = base::canonical_or_normal(dest_dir);
  TransferPlan plan;
  for (const fs::path& source : sources) {
    if (core::should_skip_path(source, options)) continue;
    std::error_code error;
    fs::file_status own = fs::symlink_status(source, error);
    if (error || !fs::exists(own)) {
      fs::path name = target ? fs::path(*target) : final_name(source).value_or(fs::path());
      plan.items.push_back(new_item(source, name.empty() ? dest_dir : dest_dir / name, 0));
      continue;
    }
    fs::file_status followed = fs::status(source, error);
    fs::file_status kind = error ? own : followed;
    if (fs::is_directory(kind)) {
      fs::path source_canonical = canonical_or_norm(source);
      if (path_is_within(dest_canonical, source_canonical)) {
        return base::Error::invalid("Cannot copy/move directory '" + base::path_to_text(source) +
                                    "' into itself or a subdirectory");
      }
      plan.dirs.source_dirs.push_back(source);
      std::optional<fs::path> root_name =
          target ? std::optional<fs::path>(*target) : final_name(source);
      if (!root_name) return base::Error::invalid("Source dir has no name");
      expand_folder(source, dest_dir / *root_name, options, wall, plan);
    } else if (fs::is_regular_file(kind)) {
      std::optional<fs::path> name = target ? std::optional<fs::path>(*target) : final_name(source);
      if (!name) return base::Error::invalid("Source has no file name");
      std::uintmax_t size = fs::file_size(source, error);
      plan.items.push_back(new_item(source, dest_dir / *name, error ? 0 : size));
    }
  }
  return plan;
}

}  // namespace varmello::transfer
