/*
 * Takes path texts apart without asking the disk, wraps a few system calls, and lists folders
 * singly or as a tree. The path helpers first strip trailing separators through one shared
 * function, so they agree on where a path ends. FolderReader owns a directory stream, and
 * walk_tree opens the root with it and recurses, opening each subfolder relative to its parent's
 * descriptor. An incomplete listing is reported through the return value for the root and through
 * the `unlisted` visitor for folders below it.
 */
#include "vfs/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;

// The path's text without trailing "/" and "/." parts ("a/b/./" becomes "a/b").
std::string_view without_trailing_separators(std::string_view text) {
  while (!text.empty()) {
    // The size test keeps a lone "/" as the root.
    if (text.size() > 1 && text.back() == '/') {
      text.remove_suffix(1);
    } else if (text.size() > 1 && text.ends_with("/.")) {
      // This can use up the whole text: "/." becomes empty, while "." alone stays. Callers
      // therefore have to handle an empty result for a path that was not empty.
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  return text;
}

DIR* as_dir(void* dir) { return static_cast<DIR*>(dir); }

}  // namespace

std::optional<std::string> final_name_bytes(const fs::path& path) {
  std::string_view text = without_trailing_separators(path.native());
  if (text.empty() || text == "/" || text == "." || text == "..") return std::nullopt;
  std::size_t slash = text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  // Catches a final ".." behind other parts, as in "/home/u/..", which the test of the whole text
  // above lets through.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

std::optional<std::string> final_name_text(const fs::path& path) {
  auto name = final_name_bytes(path);
  if (!name || !base::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

std::optional<fs::path> parent_folder(const fs::path& path) {
  std::string_view text = without_trailing_separators(path.native());
  if (text.empty() || text.find_first_not_of('/') == std::string_view::npos) return std::nullopt;
  std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return fs::path();
  // For "/a//b" the cut leaves "/a/", and the loop below trims it to "/a". For "/a" it leaves
  // nothing, which stands for the root.
  std::string_view parent = text.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return fs::path("/");
  return fs::path(std::string(parent));
}

fs::path named_entry(const fs::path& path) {
  std::string_view text = without_trailing_separators(path.native());
  // "/." was stripped to nothing but still names the root; a path that was empty from the start
  // stays empty.
  if (text.empty() && path.native().starts_with('/')) return fs::path("/");
  return fs::path(std::string(text));
}

std::uint64_t modified_ms(const struct stat& info) {
  // A negative count of seconds would become a huge number in the unsigned cast below.
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

base::Error filesystem_error(std::string_view what, const std::error_code& code) {
  return base::system_error(what, code.value());
}

base::Result<std::size_t> read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t total = 0;
  // One read may give fewer bytes than asked for, so the loop asks for the rest. Zero bytes mean
  // the end of the file, so a total below `size` tells the caller that the file ended early.
  while (total < size) {
    std::size_t got = TRY(base::sys::read(fd, {buffer + total, size - total}));
    if (got == 0) break;
    total += got;
  }
  return total;
}

base::Result<void> create_folders(const fs::path& folder) {
  std::error_code code;
  fs::create_directories(folder, code);
  // The return value of create_directories is also false for a folder that already exists, so only
  // the error code tells a failure.
  if (code) {
    return filesystem_error("create directory " + base::path_to_text(folder), code);
  }
  return base::ok();
}

base::Result<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  std::string what = "rename " + base::path_to_text(from) + " to " + base::path_to_text(to);
  auto renamed = base::sys::check_system_call(
      what, ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
  if (renamed) return base::ok();
  auto code = base::os_error_code(renamed.error());
  // Only these two codes lead to the fallback; an occupied target (EEXIST) returns here. EINVAL
  // also comes from moving a folder into itself, and then the plain rename below fails as well.
  if (code != EINVAL && code != ENOSYS) return std::move(renamed).error();
  // A file system without the no-replace flag: check, then rename.
  if (base::sys::lstat(to)) return base::system_error(what, EEXIST);
  return base::sys::rename(from, to);
}

base::Result<FolderReader> FolderReader::open(const fs::path& folder) {
  base::UniqueFd fd = TRY(base::sys::open(folder, O_RDONLY | O_DIRECTORY));
  auto reader = adopt(std::move(fd));
  if (!reader) {
    // The error from adopt does not know the folder's name, so it is built anew with the path and
    // the same system code, or EIO if there is none.
    return base::system_error("read directory " + base::path_to_text(folder),
                              base::os_error_code(reader.error()).value_or(EIO));
  }
  return reader;
}

base::Result<FolderReader> FolderReader::open_at(int parent_fd, const char* name) {
  // O_NOFOLLOW makes the open fail if the entry has become a link since the walk looked at it, so
  // the walk does not leave its tree that way.
  long raw = TRY(base::sys::check_system_call(
      "open directory " + std::string(name),
      ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
  base::UniqueFd fd(static_cast<int>(raw));
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return base::last_system_error("read directory " + std::string(name));
  // closedir will close the descriptor from here on, so `fd` must let go of it. On the failure
  // above it still owns the descriptor and closes it.
  fd.release();
  return FolderReader(dir);
}

base::Result<FolderReader> FolderReader::adopt(base::UniqueFd fd) {
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return base::last_system_error("read directory");
  fd.release();  // the DIR owns it now
  return FolderReader(dir);
}

// The source is left with a null stream, which its destructor skips; next() and fd() must not be
// called on it any more.
FolderReader::FolderReader(FolderReader&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), broke_off_(other.broke_off_) {}

FolderReader& FolderReader::operator=(FolderReader&& other) noexcept {
  if (this != &other) {
    if (dir_ != nullptr) ::closedir(as_dir(dir_));
    dir_ = std::exchange(other.dir_, nullptr);
    broke_off_ = other.broke_off_;
  }
  return *this;
}

FolderReader::~FolderReader() {
  if (dir_ != nullptr) ::closedir(as_dir(dir_));
}

std::optional<FolderReader::Entry> FolderReader::next() {
  for (;;) {
    errno = 0;  // readdir ends a listing and breaks one off alike, but sets errno only then
    struct dirent* entry = ::readdir(as_dir(dir_));
    if (entry == nullptr) {
      if (errno != 0) broke_off_ = true;
      return std::nullopt;
    }
    const char* name = entry->d_name;
    // Skips exactly "." and ".."; other names that begin with a dot, such as ".git" or "...", are
    // returned.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return Entry{name, entry->d_type};
  }
}

int FolderReader::fd() const { return ::dirfd(as_dir(dir_)); }

namespace {

// Returns false when the visitor asked to stop. `whole` becomes false when the folder's own
// listing broke off or one of its entries could not be looked at: it holds more than the
// visitor met.
bool walk_folder_below(FolderReader& reader, const fs::path& folder,
                       const std::string& folder_relative, std::size_t depth, std::size_t max_depth,
                       const WalkVisitor& visit, const UnlistedVisitor& unlisted, bool& whole) {
  while (auto entry = reader.next()) {
    struct stat info;
    // Looks the name up in the open folder and does not follow links, so a link to a folder shows
    // as a link and is not entered further down.
    if (::fstatat(reader.fd(), entry->name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) whole = false;  // gone since the listing is no loss
      continue;
    }
    fs::path path = folder / entry->name;
    std::string relative =
        folder_relative.empty() ? std::string(entry->name) : folder_relative + "/" + entry->name;
    // The entry only refers to the locals of this round, so a visitor that wants to keep anything
    // must copy it.
    WalkEntry walked{path, relative, entry->name, depth, info};
    WalkStep step = visit(walked);
    if (step == WalkStep::stop) return false;
    if (step == WalkStep::skip_children || !S_ISDIR(info.st_mode)) continue;
    // Depth starts at 1, so a limit of 1 visits the root's own entries and opens none of them.
    if (max_depth != 0 && depth >= max_depth) continue;
    auto child = FolderReader::open_at(reader.fd(), entry->name);
    if (!child) {
      if (unlisted) unlisted(relative);
      continue;
    }
    // Each folder gets its own flag, so a broken listing is reported for that folder alone and
    // does not mark its parents as incomplete.
    bool child_whole = true;
    if (!walk_folder_below(*child, path, relative, depth + 1, max_depth, visit, unlisted,
                           child_whole)) {
      return false;
    }
    if (!child_whole && unlisted) unlisted(relative);
  }
  if (reader.broke_off()) whole = false;
  return true;
}

}  // namespace

bool walk_tree(const fs::path& root, std::size_t max_depth, const WalkVisitor& visit,
               const UnlistedVisitor& unlisted) {
  auto reader = FolderReader::open(root);
  if (!reader) return false;
  bool whole = true;
  const bool finished =
      walk_folder_below(*reader, root, std::string(), 1, max_depth, visit, unlisted, whole);
  // A walk the visitor stopped counts as a success, even if an entry of the root could not be
  // looked at before.
  return whole || !finished;
}

}  // namespace varmello::vfs
