// Unpacking an archive into a folder: every member written beneath the destination through
// descriptors, each file through a temporary sibling, with the destination volume's free space
// and the unpack's total size held to their limits.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "base/leftover_files.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vfs/file_system.h"
#include "vfs/provider_archive.h"
#include "vfs/provider_archive_internal.h"

namespace varmello::vfs {

namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;

// Keeps an unpack from filling the destination volume: before data is written, the volume's
// free space is checked (at most every kSpaceCheckInterval bytes), and a write that would leave
// less than the reserve free fails. It also holds the most the whole unpack may write.
class FreeSpaceGuard {
 public:
  FreeSpaceGuard(fs::path dest_dir, std::uint64_t reserve,
                 std::function<Result<std::uint64_t>(const fs::path&)> available_bytes)
      : dest_dir_(std::move(dest_dir)),
        reserve_(reserve),
        available_bytes_(std::move(available_bytes)) {}

  // The unpack may write at most `ratio` times the archive's size and `percent` percent of the
  // volume's free space now; 0 turns either off.
  Result<void> limit_total(std::uint64_t archive_size, std::uint32_t ratio, std::uint32_t percent) {
    if (ratio != 0) {
      const std::uint64_t most =
          archive_size > UINT64_MAX / ratio ? UINT64_MAX : archive_size * ratio;
      if (most < limit_) {
        limit_ = most;
        limit_text_ = {"az archívum méretének " + std::to_string(ratio) + "-szorosát",
                       std::to_string(ratio) + " times the archive's size"};
      }
    }
    if (percent != 0) {
      const std::uint64_t available = TRY(available_now());
      const std::uint64_t most = available / 100 * percent + available % 100 * percent / 100;
      if (most < limit_) {
        limit_ = most;
        limit_text_ = {"a szabad hely " + std::to_string(percent) + "%-át",
                       std::to_string(percent) + "% of the free space"};
      }
    }
    return base::ok();
  }

  // Whether the unpack was stopped at its limit.
  bool stopped_at_limit() const { return stopped_at_limit_; }

  Result<void> before_write(std::uint64_t bytes, std::string_view shown) {
    if (bytes > limit_ - written_) {
      stopped_at_limit_ = true;
      const std::string most = std::to_string(limit_);
      return Error::invalid("Az archívum kibontása leállt: a kibontott adat meghaladná " +
                            limit_text_.first + " (" + most + " bájt) a(z) '" + std::string(shown) +
                            "' tagnál. (Archive unpack stopped: the unpacked data would exceed " +
                            limit_text_.second + ", " + most + " bytes, at '" + std::string(shown) +
                            "'.)");
    }
    written_ += bytes;
    if (bytes <= allowed_) {
      allowed_ -= bytes;
      return base::ok();
    }
    std::uint64_t available = TRY(available_now());
    std::uint64_t usable = available > reserve_ ? available - reserve_ : 0;
    if (bytes > usable) {
      return Error::io("Not enough free space in " + path_to_text(dest_dir_) + " to unpack '" +
                       std::string(shown) + "': " + std::to_string(available) +
                       " bytes are free and " + std::to_string(reserve_) + " must stay free");
    }
    allowed_ = std::min(usable, std::max<std::uint64_t>(bytes, kSpaceCheckInterval)) - bytes;
    return base::ok();
  }

 private:
  Result<std::uint64_t> available_now() const {
    if (available_bytes_) return available_bytes_(dest_dir_);
    struct statvfs info = TRY(base::sys::statvfs(dest_dir_));
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

  static constexpr std::uint64_t kSpaceCheckInterval = 1 << 20;
  fs::path dest_dir_;
  std::uint64_t reserve_;
  std::function<Result<std::uint64_t>(const fs::path&)> available_bytes_;
  std::uint64_t allowed_ = 0;
  std::uint64_t limit_ = UINT64_MAX;
  std::pair<std::string, std::string> limit_text_;
  std::uint64_t written_ = 0;
  bool stopped_at_limit_ = false;
};

// The destination folder of an unpack, opened once. Every member is written through
// descriptors opened relative to it with O_NOFOLLOW, so neither a ".." nor a symbolic link that
// already stands inside it can lead a write outside. A file member is written to a temporary
// sibling and renamed into place: whatever stood at its name (a hard link to a file elsewhere,
// a file another program holds open) is replaced, never written through or truncated.
class UnpackTarget {
 public:
  static Result<UnpackTarget> open(const fs::path& dest_dir, ExistingFiles existing) {
    base::UniqueFd root = TRY(base::sys::open(dest_dir, O_RDONLY | O_DIRECTORY));
    return UnpackTarget(dest_dir, std::move(root), existing);
  }

  const fs::path& dest_dir() const { return dest_dir_; }

  Result<void> make_folder(const fs::path& relative, std::string_view shown) {
    base::UniqueFd folder = TRY(open_folders(relative.begin(), relative.end(), shown));
    return base::ok();
  }

  // Writes one file member: `fill` writes the content to the descriptor it is given.
  Result<void> write_file(const fs::path& relative, std::string_view shown,
                          const std::function<Result<void>(int)>& fill) {
    auto last = std::prev(relative.end());
    base::UniqueFd parent = TRY(open_folders(relative.begin(), last, shown));
    std::string name = last->native();
    fs::path target = dest_dir_ / relative;
    struct stat standing;
    const bool is_new = ::fstatat(parent.get(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0;
    TRY(check_replaceable(parent.get(), name, target, shown));
    remove_leftovers_once(target.parent_path());

    std::string temporary;
    base::UniqueFd fd = TRY(create_locked_temporary(parent.get(), target, temporary));
    auto written = [&]() -> Result<void> {
      TRY(fill(fd.get()));
      // Renamed while still locked, so that no cleaner takes it for a leftover.
      TRY(rename_into_place(parent.get(), temporary, name, target));
      TRY(base::sys::close(std::move(fd)));
      return base::ok();
    }();
    if (!written) {
      ::unlinkat(parent.get(), temporary.c_str(), 0);
    } else if (is_new) {
      made_.push_back({relative, false});
    }
    return written;
  }

  // How many folders this unpack has made so far.
  std::size_t folders_made() const { return folders_made_; }

  // Removes the files and folders this unpack made, the last made first; a folder that holds
  // something else stays. Every step goes through descriptors opened without following links.
  void remove_made() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const auto& [relative, folder] = *it;
      auto parent = open_existing_folders(relative.begin(), std::prev(relative.end()));
      if (!parent) continue;
      ::unlinkat(parent->get(), relative.filename().c_str(), folder ? AT_REMOVEDIR : 0);
    }
    made_.clear();
  }

 private:
  UnpackTarget(fs::path dest_dir, base::UniqueFd root, ExistingFiles existing)
      : dest_dir_(std::move(dest_dir)), root_(std::move(root)), existing_(existing) {}

  static Error already_exists(const fs::path& target) {
    return Error::conflict("Destination file already exists: " + path_to_text(target));
  }

  // Before the first write into a folder: the temporary files that killed unpacks left there.
  // A live unpack holds its file locked, so only leftovers go.
  void remove_leftovers_once(const fs::path& folder) {
    if (!cleaned_.insert(folder).second) return;
    (void)base::remove_unlocked_files(folder, [](std::string_view file) {
      return file.starts_with(kUnpackTemporaryPrefix) && file.ends_with(".tmp");
    });
  }

  // Creates a new temporary file in the folder and takes its lock. Another unpack's cleaner may
  // remove the name between the two; the file is then made again under a new name.
  static Result<base::UniqueFd> create_locked_temporary(int parent_fd, const fs::path& target,
                                                        std::string& temporary) {
    for (int attempt = 0;; ++attempt) {
      temporary = std::string(kUnpackTemporaryPrefix) + base::random_hex(16) + ".tmp";
      auto opened = base::sys::check_system_call(
          "create file " + path_to_text(target.parent_path() / temporary),
          ::openat(parent_fd, temporary.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (!opened) return std::move(opened).error();
      base::UniqueFd fd(static_cast<int>(*opened));
      TRY(base::sys::flock(fd.get(), LOCK_EX));
      struct stat named;
      struct stat open = TRY(base::sys::fstat(fd.get()));
      if (::fstatat(parent_fd, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
        return fd;
      }
      if (attempt == 2) {
        return Error::io("create file " + path_to_text(target.parent_path() / temporary) +
                         ": removed while being created");
      }
    }
  }

  // Moves the written temporary file to the member's name. When existing files are refused,
  // the rename itself refuses to replace one (a file that appeared meanwhile, or an earlier
  // member of the same name).
  Result<void> rename_into_place(int parent_fd, const std::string& temporary,
                                 const std::string& name, const fs::path& target) {
    if (existing_ == ExistingFiles::refuse) {
      if (::renameat2(parent_fd, temporary.c_str(), parent_fd, name.c_str(), RENAME_NOREPLACE) ==
          0) {
        return base::ok();
      }
      if (errno == EEXIST) return already_exists(target);
      if (errno != EINVAL && errno != ENOSYS) {
        return base::sys::check_system_call("rename into " + path_to_text(target), -1).error();
      }
      // A file system without the no-replace rename: check, then rename.
      struct stat info;
      if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return already_exists(target);
      }
    }
    TRY(base::sys::check_system_call(
        "rename into " + path_to_text(target),
        ::renameat(parent_fd, temporary.c_str(), parent_fd, name.c_str())));
    return base::ok();
  }

  // What already stands at a file member's name must be a regular file (which is replaced, or
  // with ExistingFiles::refuse refused) or nothing. A symbolic link is the unsafe-path refusal;
  // a folder, FIFO, socket or device is refused as it is.
  Result<void> check_replaceable(int parent_fd, const std::string& name, const fs::path& target,
                                 std::string_view shown) const {
    struct stat info;
    if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return base::ok();
    if (S_ISREG(info.st_mode)) {
      if (existing_ == ExistingFiles::refuse) return already_exists(target);
      return base::ok();
    }
    if (S_ISLNK(info.st_mode)) {
      return Error::invalid("Unsafe archive entry path rejected: " + std::string(shown));
    }
    std::string what = S_ISDIR(info.st_mode) ? "a folder" : "a special file";
    return Error::conflict("Cannot unpack '" + std::string(shown) + "': " + path_to_text(target) +
                           " already exists and is " + what);
  }

  // A failure at a component that is a symbolic link is the unsafe-path refusal.
  Error refuse_link(int parent_fd, const std::string& name, std::string_view shown, Error error) {
    struct stat info;
    if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      return Error::invalid("Unsafe archive entry path rejected: " + std::string(shown));
    }
    return error;
  }

  Result<base::UniqueFd> open_folders(fs::path::iterator begin, fs::path::iterator end,
                                      std::string_view shown) {
    long duplicate = TRY(base::sys::check_system_call("open " + path_to_text(dest_dir_),
                                                      ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0)));
    base::UniqueFd current(static_cast<int>(duplicate));
    fs::path so_far = dest_dir_;
    for (auto it = begin; it != end; ++it) {
      std::string name = it->native();
      so_far /= name;
      auto made = base::sys::check_system_call("create directory " + path_to_text(so_far),
                                               ::mkdirat(current.get(), name.c_str(), 0777));
      if (!made && base::os_error_code(made.error()) != EEXIST) {
        return refuse_link(current.get(), name, shown, std::move(made).error());
      }
      if (made) {
        made_.push_back({so_far.lexically_relative(dest_dir_), true});
        ++folders_made_;
      }
      auto opened = base::sys::check_system_call(
          "open directory " + path_to_text(so_far),
          ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!opened) return refuse_link(current.get(), name, shown, std::move(opened).error());
      current = base::UniqueFd(static_cast<int>(*opened));
    }
    return current;
  }

  // The folders from `begin` to `end` below the destination, opened without creating or
  // following anything.
  Result<base::UniqueFd> open_existing_folders(fs::path::iterator begin, fs::path::iterator end) {
    long duplicate = TRY(base::sys::check_system_call("open " + path_to_text(dest_dir_),
                                                      ::fcntl(root_.get(), F_DUPFD_CLOEXEC, 0)));
    base::UniqueFd current(static_cast<int>(duplicate));
    for (auto it = begin; it != end; ++it) {
      long opened = TRY(base::sys::check_system_call(
          "open directory " + path_to_text(*it),
          ::openat(current.get(), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
      current = base::UniqueFd(static_cast<int>(opened));
    }
    return current;
  }

  fs::path dest_dir_;
  base::UniqueFd root_;
  ExistingFiles existing_;
  std::set<fs::path> cleaned_;
  // What this unpack made, in order: paths below the destination, and whether each is a folder.
  std::vector<std::pair<fs::path, bool>> made_;
  std::size_t folders_made_ = 0;
};

// What a file or folder takes of the volume before its data: one block of the usual size.
constexpr std::uint64_t kEntryDiskCost = 4096;

Result<void> copy_member_to(archive* handle, int fd, FreeSpaceGuard& space,
                            std::string_view shown) {
  char buffer[kCopyBuffer];
  while (true) {
    la_ssize_t got = archive_read_data(handle, buffer, sizeof buffer);
    if (got < 0) return archive_error(handle);
    if (got == 0) return base::ok();
    TRY(space.before_write(static_cast<std::uint64_t>(got), shown));
    TRY(base::sys::write_all(fd, std::string_view(buffer, static_cast<std::size_t>(got))));
  }
}

// Writes the current member's content, or `content` in its place, to the member's file.
Result<void> write_member_file(UnpackTarget& target, FreeSpaceGuard& space,
                               const fs::path& relative, std::string_view shown, archive* handle,
                               std::optional<std::string_view> content = std::nullopt) {
  return target.write_file(relative, shown, [&](int fd) -> Result<void> {
    if (!content) return copy_member_to(handle, fd, space, shown);
    TRY(space.before_write(content->size(), shown));
    return base::sys::write_all(fd, *content);
  });
}

}  // namespace

Result<fs::path> safe_archive_rel_path(const fs::path& entry_path) {
  const std::string& text = entry_path.native();
  auto unsafe = [&] {
    return Error::invalid("Unsafe archive entry path rejected: " + path_to_text(entry_path));
  };
  // A NUL byte would end the name early in every system call.
  if (text.starts_with('/') || text.find('\0') != std::string::npos) return unsafe();
  fs::path result;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    std::string_view component = std::string_view(text).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component == "..") return unsafe();
    if (!component.empty() && component != ".") result /= std::string(component);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (result.empty()) return Error::invalid("Empty archive entry path");
  return result;
}

namespace {

// Whether the unpack writes the member as a file: in a zip every member but a folder (a link
// becomes a file holding its target), in a tar only a regular file that is no hard link.
bool written_as_file(ArchiveKind kind, const Member& member) {
  unsigned type = archive_entry_filetype(member.entry);
  if (kind == ArchiveKind::zip) {
    return !(member.name.ends_with('/') || member.name.ends_with('\\') || type == AE_IFDIR);
  }
  return type == AE_IFREG && archive_entry_hardlink(member.entry) == nullptr;
}

// Whether the unpack makes the member as a folder: in a zip every member that is no file, in
// a tar a folder (its links, devices, FIFOs and unknown types are skipped).
bool made_as_folder(ArchiveKind kind, const Member& member) {
  if (written_as_file(kind, member)) return false;
  return kind == ArchiveKind::zip || archive_entry_filetype(member.entry) == AE_IFDIR;
}

// One pass over the members before anything is written: a member the options' check refuses,
// and with `refuse_existing` a file member whose name is taken in the destination already, is
// refused. Unsafe names are left to the unpack, which refuses them in its own words when it
// reaches them.
Result<void> check_members_first(const fs::path& archive_path, ArchiveKind kind,
                                 const fs::path& dest_dir, const UnpackOptions& options,
                                 bool refuse_existing) {
  auto opened = TRY(open_archive(archive_path, kind, [](Error error) { return error; }));
  while (true) {
    std::optional<Member> member = TRY(next_member(opened));
    if (!member) return base::ok();
    const bool is_file = written_as_file(kind, *member);
    if (!is_file && !made_as_folder(kind, *member)) continue;
    auto relative = safe_archive_rel_path(member->name);
    if (!relative) continue;
    if (options.check_member) TRY(options.check_member(*relative));
    if (!is_file || !refuse_existing) continue;
    const fs::path target = dest_dir / *relative;
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error))) {
      return Error::conflict("Destination file already exists: " + path_to_text(target));
    }
  }
}

// Writes the members one by one; the number of files written.
Result<std::uint64_t> unpack_members(ReadArchive& opened, ArchiveKind kind, UnpackTarget& target,
                                     FreeSpaceGuard& space, const UnpackOptions& options) {
  archive* handle = opened.handle.get();
  std::uint64_t files = 0;
  // The stored path of each file written, by where it went. A later member of the same stored
  // path replaces the file, as the archive's own later version; one whose name reached the same
  // place only because bytes that are not UTF-8 were replaced is another file, and is refused
  // rather than written over the first.
  std::map<fs::path, std::string> written;
  while (true) {
    std::optional<Member> member = TRY(next_member(opened));
    if (!member) break;
    archive_entry* entry = member->entry;
    const std::string& stored = member->name;
    if (kind == ArchiveKind::zip && archive_entry_is_encrypted(entry)) {
      return encrypted_member(stored);
    }
    fs::path relative = TRY(safe_archive_rel_path(stored));
    unsigned type = archive_entry_filetype(entry);
    const std::size_t folders_before = target.folders_made();
    const bool is_file = written_as_file(kind, *member);
    if ((is_file || made_as_folder(kind, *member)) && options.check_member) {
      TRY(options.check_member(relative));
    }
    if (!is_file) {
      // A tar's links, devices, FIFOs and unknown types are skipped.
      if (made_as_folder(kind, *member)) TRY(target.make_folder(relative, stored));
    } else {
      // Each file takes at least one block of the volume, whatever its size.
      TRY(space.before_write(kEntryDiskCost, stored));
      // As stored, "." and empty steps left out as for the name written ("./a" is "a").
      auto stored_path = safe_archive_rel_path(fs::path(member->stored_bytes));
      std::string as_stored = stored_path ? stored_path->native() : member->stored_bytes;
      auto [earlier, first] = written.try_emplace(relative, as_stored);
      if (!first && earlier->second != as_stored) {
        return Error::conflict("Two archive members unpack to one name: " +
                               path_to_text(target.dest_dir() / relative));
      }
      std::optional<std::string_view> content;
      if (kind == ArchiveKind::zip && type == AE_IFLNK) {
        // A recorded link becomes a file holding the link's target text; links are never made.
        const char* link = archive_entry_symlink_utf8(entry);
        if (link == nullptr) link = archive_entry_symlink(entry);
        content = std::string_view(link != nullptr ? link : "");
      }
      TRY(write_member_file(target, space, relative, stored, handle, content));
      ++files;
    }
    // Every folder made (the member's own and those on its way) takes a block too: an archive
    // of empty folders is small and would otherwise fill the volume past every limit.
    const std::size_t folders_made = target.folders_made() - folders_before;
    TRY(space.before_write(folders_made * kEntryDiskCost, stored));
  }
  return files;
}

}  // namespace

Result<std::uint64_t> ArchiveVfsProvider::unpack_archive(const fs::path& archive_path,
                                                         const fs::path& dest_dir,
                                                         const UnpackOptions& options) {
  std::error_code missing;
  const bool dest_existed = fs::exists(fs::symlink_status(dest_dir, missing));
  TRY(create_folders(dest_dir));
  ArchiveKind kind = TRY(archive_kind(archive_path));
  const bool refuse_existing = options.existing == ExistingFiles::refuse && dest_existed;
  if (refuse_existing || options.check_member) {
    TRY(check_members_first(archive_path, kind, dest_dir, options, refuse_existing));
  }
  auto opened = TRY(open_archive(archive_path, kind, [](Error error) { return error; }));
  UnpackTarget target = TRY(UnpackTarget::open(dest_dir, options.existing));
  FreeSpaceGuard space(dest_dir, options.free_space_reserve, options.available_bytes);
  struct stat archive_info = TRY(base::sys::fstat(opened.fd.get()));
  TRY(space.limit_total(static_cast<std::uint64_t>(archive_info.st_size),
                        options.max_expansion_ratio, options.max_free_space_percent));
  auto unpacked = unpack_members(opened, kind, target, space, options);
  if (!unpacked && space.stopped_at_limit()) {
    target.remove_made();
    if (!dest_existed) ::rmdir(dest_dir.c_str());  // only when nothing else appeared in it
  }
  return unpacked;
}

}  // namespace varmello::vfs
