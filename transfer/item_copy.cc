/*
 * Works out which paths a copied item may land on and removes what transfers leave behind:
 * temporary files, resume files and emptied folders. Choosing a new name and finding copies that
 * arrived earlier both count through the same numbered candidates, so the two have to stay in
 * step. Resume file names are computed from the job and its paths, which lets cleanup find them
 * again without a stored list. Nothing is remembered between calls; each answer about existence
 * comes from a fresh stat.
 */
#include "transfer/item_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/blocking.h"
#include "base/leftover_files.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/blake3.h"
#include "transfer/service_folder_wall.h"

namespace varmello::transfer {
namespace {

namespace fs = std::filesystem;

// A bare name such as "a.txt" has an empty parent, which "." replaces.
fs::path parent_or_current(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Seconds, then nanoseconds.
int compare_times(const struct timespec& a, const struct timespec& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_nsec != b.tv_nsec) return a.tv_nsec < b.tv_nsec ? -1 : 1;
  return 0;
}

// Takes the lowest number whose stat fails: with "a (1).txt" present and "a (2).txt" absent, the
// result is "a (2).txt". Only a name is returned; no file is created.
base::Result<std::optional<fs::path>> renamed_destination(const fs::path& dest) {
  for (int n = 1; n <= kRenameAttempts; ++n) {
    fs::path candidate = renamed_candidate(dest, n);
    if (!base::sys::stat(candidate)) return std::optional<fs::path>(candidate);
  }
  return base::Error::conflict("Could not find unique renamed filename for " +
                               base::path_to_text(dest));
}

}  // namespace

// Only the last extension is split off, so "a.tar.gz" with n = 1 becomes "a.tar (1).gz". A stem
// that is not valid UTF-8 is replaced by "file", and such an extension is dropped.
fs::path renamed_candidate(const fs::path& dest, int n) {
  std::string stem = "file";
  if (dest.has_stem() && base::is_valid_utf8(dest.stem().native())) stem = dest.stem().native();
  std::string name = stem + " (" + std::to_string(n) + ")";
  if (dest.has_extension() && base::is_valid_utf8(dest.extension().native())) {
    name += dest.extension().native();
  }
  return parent_or_current(dest) / name;
}

// Lists existing paths, without checking their contents. The numbered search ends at the first
// gap, matching how renamed_destination fills the lowest free number: with (1) and (3) present,
// only dest and (1) are returned.
std::vector<fs::path> arrived_candidates(const fs::path& dest, core::ConflictPolicy policy) {
  std::vector<fs::path> found;
  if (!base::sys::stat(dest)) return found;
  found.push_back(dest);
  if (policy != core::ConflictPolicy::rename) return found;
  for (int n = 1; n <= kRenameAttempts; ++n) {
    fs::path candidate = renamed_candidate(dest, n);
    if (!base::sys::stat(candidate)) break;
    found.push_back(std::move(candidate));
  }
  return found;
}

std::size_t remove_orphaned_copy_files(const fs::path& folder) {
  // A live writer holds the lock for as long as the file is its copy in progress.
  return base::remove_unlocked_files(folder, [](std::string_view name) {
    return name.starts_with(kCopyFilePrefix) && name.ends_with(".part");
  });
}

// Times before 1970 become 0, since the result is unsigned. Nanoseconds are cut, not rounded: 1 s
// and 999,999,999 ns give 1999.
std::uint64_t modification_time_ms(const struct timespec& modified) {
  if (modified.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(modified.tv_sec) * 1000 +
         static_cast<std::uint64_t>(modified.tv_nsec) / 1'000'000;
}

// Three outcomes: a path to write to, an empty optional meaning the item is to be skipped, or an
// error.
base::Result<std::optional<fs::path>> resolve_conflict(const fs::path& source, const fs::path& dest,
                                                       core::ConflictPolicy policy) {
  if (!base::sys::stat(dest)) return std::optional<fs::path>(dest);
  switch (policy) {
    case core::ConflictPolicy::overwrite:
      return std::optional<fs::path>(dest);
    case core::ConflictPolicy::skip:
      return std::optional<fs::path>();
    case core::ConflictPolicy::rename:
      return renamed_destination(dest);
    case core::ConflictPolicy::overwrite_newer:
      break;
  }
  struct stat source_status = TRY(base::sys::stat(source));
  struct stat dest_status = TRY(base::sys::stat(dest));
  int order = compare_times(source_status.st_mtim, dest_status.st_mtim);
  // At equal times a differing size still overwrites; equal time and equal size skip the item.
  if (order > 0 || (order == 0 && source_status.st_size != dest_status.st_size)) {
    return std::optional<fs::path>(dest);
  }
  return std::optional<fs::path>();
}

// The same job, source and destination give the same names after a restart, so changing the order,
// the separator or the key length would leave earlier partial files unfound. Both files sit in the
// destination's folder.
ResumePaths resume_part_paths(std::string_view job_id, const fs::path& source,
                              const fs::path& dest) {
  std::string text(job_id);
  text += '|';
  text += base::path_to_text(source);
  text += '|';
  text += base::path_to_text(dest);
  std::string key = crypto::to_hex(crypto::blake3(text)).substr(0, 12);
  fs::path folder = parent_or_current(dest);
  std::string name = std::string(kResumeFilePrefix) + key + ".part";
  return ResumePaths{folder / name, folder / (name + ".meta")};
}

// Needs exactly the arguments the names were made from. Unlink results are ignored, so files
// already gone do no harm.
void cleanup_resume_artifacts(std::string_view job_id, const fs::path& source,
                              const fs::path& dest) {
  ResumePaths paths = resume_part_paths(job_id, source, dest);
  (void)base::sys::unlink(paths.part);
  (void)base::sys::unlink(paths.meta);
  fs::path temporary = paths.meta;
  temporary += ".tmp";  // a checkpoint interrupted before its rename
  (void)base::sys::unlink(temporary);
}

base::Result<std::string> hash_file_sync(const fs::path& path) {
  crypto::Blake3Digest digest = TRY(crypto::blake3_file(path));
  return crypto::to_hex(digest);
}

// The closure owns its path, so the hashing does not depend on the caller's object.
boost::asio::awaitable<base::Result<std::string>> hash_file_blake3(fs::path path) {
  auto hash = [path = std::move(path)] { return hash_file_sync(path); };
  base::Result<std::string> hashed = co_await base::blocking(std::move(hash));
  co_return hashed;
}

// Device and inode identify a folder however its path is spelled. A link counts as the folder it
// points to; missing paths and non-folders are left out.
FolderIdentities folder_identities(const std::vector<fs::path>& folders) {
  FolderIdentities identities;
  for (const fs::path& folder : folders) {
    auto info = base::sys::stat(folder);
    if (info && S_ISDIR(info->st_mode)) identities.emplace(info->st_dev, info->st_ino);
  }
  return identities;
}

// Emptiness is never tested: rmdir is tried on each folder found, the starting one included, and
// refuses those that still hold something. A kept or walled folder therefore also preserves its
// ancestors.
void remove_empty_dirs_bottom_up(const fs::path& folder, const ServiceFolderWall* wall,
                                 const FolderIdentities* kept) {
  std::error_code error;
  if (!fs::is_directory(fs::status(folder, error)) || error) return;
  struct Found {
    fs::path path;
    std::size_t depth;
    fs::path canonical;  // kept only where the wall is asked
  };
  // Links inside are not followed, so a folder's canonical path is its parent's joined with its
  // name; the service's own folders (and what lies in them) are neither entered nor removed.
  const bool walled = wall != nullptr && !wall->empty();
  fs::path root_canonical = walled ? base::canonical_or_normal(folder) : fs::path();
  if (walled && wall->walls_canonical(root_canonical)) return;
  std::vector<Found> folders{{folder, 0, root_canonical}};
  std::vector<Found> pending{{folder, 0, root_canonical}};
  while (!pending.empty()) {
    Found current = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator entries(current.path, error);
    // An unreadable folder ends only its own scan; it stays in the removal list.
    if (error) {
      error.clear();
      continue;
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      if (error) break;
      // The entry's own status is read, so a link to a folder is not taken for a folder.
      fs::file_status own = entries->symlink_status(error);
      if (error) {
        error.clear();
        continue;
      }
      if (!fs::is_directory(own)) continue;
      Found child{entries->path(), current.depth + 1, fs::path()};
      if (walled) {
        child.canonical = current.canonical / entries->path().filename();
        if (wall->walls_canonical(child.canonical)) continue;
      }
      folders.push_back(child);
      pending.push_back(std::move(child));
    }
    error.clear();
  }
  // Children must go before parents, or rmdir would find the parent still occupied: a/b/c, then
  // a/b, then a.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const Found& a, const Found& b) { return a.depth > b.depth; });
  for (const Found& found : folders) {
    if (kept != nullptr && !kept->empty()) {
      auto info = base::sys::lstat(found.path);
      if (info && kept->contains({info->st_dev, info->st_ino})) continue;
    }
    (void)base::sys::rmdir(found.path);
  }
}

}  // namespace varmello::transfer
