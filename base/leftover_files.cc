/*
 * Sweeps out abandoned files by trying to lock them. Each matching entry is opened, checked to be
 * a regular file, locked without waiting, compared with its name once more and only then unlinked.
 * An entry that fails a step is skipped and the sweep goes on. remove_unlocked_files_below repeats
 * this folder by folder.
 */
#include "base/leftover_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "base/syscall.h"

namespace varmello::base {

bool names_open_file(const std::filesystem::path& path, int fd) {
  // lstat looks at the name itself, so a symbolic link to the open file does not count as naming
  // it.
  auto named = sys::lstat(path);
  auto open = sys::fstat(fd);
  return named && open && named->st_dev == open->st_dev && named->st_ino == open->st_ino;
}

std::size_t remove_unlocked_files(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view name)>& matches) {
  std::size_t removed = 0;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::filesystem::path& path = entries->path();
    if (!matches(path.filename().native())) continue;
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO with a matching name from
    // hanging the sweep.
    auto opened = sys::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!opened) continue;
    auto info = sys::fstat(opened->get());
    if (!info || !S_ISREG(info->st_mode)) continue;
    // A live writer holds the lock for as long as the file is its work in progress.
    if (!sys::flock(opened->get(), LOCK_EX | LOCK_NB)) continue;
    // Between the open and the lock, the writer may have renamed its file into place and another
    // may have created a new one under this name. Without this check the unlink would take that
    // new file.
    if (!names_open_file(path, opened->get())) continue;
    if (sys::unlink(path)) ++removed;
  }
  return removed;
}

std::size_t remove_unlocked_files_below(const std::filesystem::path& folder, int depth,
                                        const std::function<bool(std::string_view name)>& matches) {
  std::size_t removed = remove_unlocked_files(folder, matches);
  if (depth <= 0) return removed;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return removed;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    std::error_code type_error;
    // is_directory follows links, so links have to be ruled out first.
    if (entries->is_symlink(type_error) || !entries->is_directory(type_error)) continue;
    removed += remove_unlocked_files_below(entries->path(), depth - 1, matches);
  }
  return removed;
}

}  // namespace varmello::base
