#include "vfs/provider_archive.h"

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
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/ids.h"
#include "base/leftover_files.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/file_system.h"
#include "vfs/listing_helpers.h"
#include "vfs/provider_archive_internal.h"
#include "vfs/zip_directory_internal.h"

namespace varmello::vfs {

base::Error archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return base::Error::io(text != nullptr ? text : "archive error");
}

std::string forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;

enum class ArchiveKind { zip, tar_gz, tar };

// The gzip decoder reads the archive file through a buffer of this size.
constexpr std::size_t kGzipReadBuffer = 32'768;
constexpr std::size_t kTarReadBlock = 10'240;

Result<ArchiveKind> archive_kind(const fs::path& archive_path) {
  std::string text = base::ascii_lowercase(path_to_text(archive_path));
  if (text.ends_with(".zip")) return ArchiveKind::zip;
  if (text.ends_with(".tar.gz") || text.ends_with(".tgz")) return ArchiveKind::tar_gz;
  if (text.ends_with(".tar")) return ArchiveKind::tar;
  return Error::invalid("Unsupported archive format: " + path_to_text(archive_path));
}

struct ReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

// An archive opened for reading, over a file descriptor it keeps open. A zip archive without
// members has no handle: the zip reader does not recognise a file that holds nothing but its
// end record, yet the zip writer makes one for an empty source list.
struct ReadArchive {
  ArchiveKind kind;
  base::UniqueFd fd;
  std::unique_ptr<archive, ReadFree> handle;
  // Zip: the central directory's names in the reader's order, read with the first member.
  std::optional<std::vector<ZipDirectoryName>> zip_names = std::nullopt;
  std::size_t members_read = 0;
};

// The longest zip without members: the 22-byte end record and a comment of at most 65,535 bytes.
constexpr std::size_t kLongestEmptyZip = 22 + 65'535;

std::uint16_t little_endian_16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Whether the file open as `fd` is a zip archive that holds no member: an end-of-central-
// directory record that counts none and no central directory before it. It is read from its
// start, wherever the descriptor stands.
bool is_empty_zip(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  auto bytes = base::sys::read_to_end(fd, kLongestEmptyZip + 1);
  if (!bytes || bytes->size() < 22 || bytes->size() > kLongestEmptyZip) return false;
  if (!bytes->starts_with(std::string_view("PK\x05\x06", 4))) return false;
  std::string_view record = *bytes;
  return little_endian_16(record, 8) == 0 && little_endian_16(record, 10) == 0 &&
         little_endian_16(record, 20) == record.size() - 22;
}

// Opens the archive file, or reads the one `given` when it holds a descriptor; `file_error`
// wraps the system error of the open itself.
Result<ReadArchive> open_archive(const fs::path& archive_path, ArchiveKind kind,
                                 const std::function<Error(Error)>& file_error,
                                 base::UniqueFd given = {}) {
  if (!given) {
    auto fd = open_regular_file(archive_path);
    if (!fd) return file_error(std::move(fd).error());
    given = std::move(*fd);
  }
  ReadArchive opened{kind, std::move(given),
                     std::unique_ptr<archive, ReadFree>(archive_read_new())};
  archive* handle = opened.handle.get();
  std::size_t block = kTarReadBlock;
  if (kind == ArchiveKind::zip) {
    archive_read_support_format_zip_seekable(handle);
  } else {
    archive_read_support_format_tar(handle);
    if (kind == ArchiveKind::tar_gz) {
      archive_read_support_filter_gzip(handle);
      block = kGzipReadBuffer;
    }
  }
  if (archive_read_open_fd(handle, opened.fd.get(), block) != ARCHIVE_OK) {
    if (kind == ArchiveKind::zip && is_empty_zip(opened.fd.get())) {
      opened.handle.reset();
      return opened;
    }
    return archive_error(handle);
  }
  return opened;
}

// The member's stored path as the reader gives it, as text (lossy UTF-8), backslashes not yet
// replaced.
std::string stored_name(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* bytes = archive_entry_pathname(entry)) return base::lossy_utf8(bytes);
  return {};
}

// One member: the reader's entry and its stored name as text. A zip member's name is the one
// its central directory records, as other zip tools show it.
struct Member {
  archive_entry* entry = nullptr;
  std::string name;
};

// The next member, none at the end of the archive.
Result<std::optional<Member>> next_member(ReadArchive& opened) {
  archive* handle = opened.handle.get();
  if (handle == nullptr) return std::nullopt;  // a zip without members
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(handle, &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  if (status < ARCHIVE_WARN) return archive_error(handle);
  if (opened.kind != ArchiveKind::zip) return Member{entry, stored_name(entry)};
  if (!opened.zip_names) opened.zip_names = TRY(read_zip_directory_names(opened.fd.get()));
  if (opened.members_read >= opened.zip_names->size()) {
    return Error::invalid("The zip reader found more members than the central directory lists");
  }
  const std::string& name = (*opened.zip_names)[opened.members_read++].name;
  return Member{entry, base::lossy_utf8(name)};
}

std::string_view strip_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// A member's path as the listing shows it: backslashes turned into "/", leading and trailing "/"
// removed, and leading "./" folders dropped, so that a tar made with "tar -C folder ." (whose
// members are "./a", "./b/c") lists "a" and "b" and not one hidden "." folder.
std::string member_path(std::string_view stored) {
  std::string text = forward_slashes(std::string(stored));
  std::string_view path = strip_slashes(text);
  while (path == "." || path.starts_with("./")) {
    path.remove_prefix(path == "." ? 1 : 2);
    while (path.starts_with('/')) path.remove_prefix(1);
  }
  return std::string(path);
}

// The inner path of a location without leading and trailing "/", backslashes turned into "/".
std::string normalise_inner(std::string_view inner) {
  return forward_slashes(std::string(strip_slashes(inner)));
}

Error encrypted_member(std::string_view name) {
  return Error::invalid("Zip entry '" + std::string(name) + "' is encrypted");
}

// Up to `limit` bytes of the current member's data.
Result<std::string> read_member_data(archive* handle, std::size_t limit, std::size_t reserve = 0) {
  std::string data;
  data.reserve(std::min(reserve, limit));
  char buffer[kCopyBuffer];
  while (data.size() < limit) {
    la_ssize_t got =
        archive_read_data(handle, buffer, std::min(sizeof buffer, limit - data.size()));
    if (got < 0) return archive_error(handle);
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  return data;
}

// One member reduced to what a listing needs.
struct MemberRow {
  std::string name;
  bool is_folder = false;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
};

MemberRow member_row(ArchiveKind kind, const Member& member) {
  MemberRow row;
  archive_entry* entry = member.entry;
  std::string stored = member.name;
  if (kind == ArchiveKind::zip) {
    row.is_folder = stored.ends_with('/') || stored.ends_with('\\') ||
                    archive_entry_filetype(entry) == AE_IFDIR;
    row.size = archive_entry_size_is_set(entry)
                   ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                   : 0;
    // Member times of zip archives are not read.
  } else {
    row.is_folder = archive_entry_filetype(entry) == AE_IFDIR;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      row.size = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    if (archive_entry_mtime_is_set(entry) && archive_entry_mtime(entry) > 0) {
      row.modified_ms = static_cast<std::uint64_t>(archive_entry_mtime(entry)) * 1000;
    }
  }
  row.name = forward_slashes(std::move(stored));
  return row;
}

core::FileEntry member_entry(const fs::path& archive_path, const std::string& normalised_inner,
                             std::string name, bool is_dir) {
  core::FileEntry entry;
  entry.path = normalised_inner.empty() ? name : normalised_inner + "/" + name;
  entry.uri = core::VfsUri::archive(archive_path, entry.path).canonical();
  entry.is_dir = is_dir;
  entry.readonly = true;
  if (!is_dir) entry.extension = name_extension(name);
  entry.name = std::move(name);
  return entry;
}

// The member whose path equals `inner`, positioned for reading its data.
struct FoundMember {
  ReadArchive opened;
  std::optional<std::uint64_t> size;
};

Result<FoundMember> find_member(const fs::path& archive_path, const std::string& inner,
                                base::UniqueFd given) {
  ArchiveKind kind = TRY(archive_kind(archive_path));
  auto opened = TRY(open_archive(
      archive_path, kind, [](Error error) { return error; }, std::move(given)));
  auto not_found_in_zip = [&](Error cause) {
    return with_cause(Error::not_found("Entry '" + inner + "' not found in zip"), std::move(cause));
  };
  while (true) {
    auto next = next_member(opened);
    if (!next) {
      if (kind == ArchiveKind::zip) return not_found_in_zip(std::move(next).error());
      return std::move(next).error();
    }
    if (!*next) break;
    archive_entry* entry = (*next)->entry;
    const std::string& name = (*next)->name;
    // A zip member is found by its exact stored name, or without the leading "./" its listing
    // drops; a tar member by the path the listing shows.
    bool matches = kind == ArchiveKind::zip
                       ? name == inner || (name.starts_with("./") && member_path(name) == inner)
                       : member_path(name) == inner;
    if (!matches) continue;
    if (kind == ArchiveKind::zip && archive_entry_is_encrypted(entry)) {
      return not_found_in_zip(encrypted_member(inner));
    }
    std::optional<std::uint64_t> size;
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
      size = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    return FoundMember{std::move(opened), size};
  }
  if (kind == ArchiveKind::zip) {
    return not_found_in_zip(Error::not_found("specified file not found in archive"));
  }
  return Error::not_found("Entry '" + inner + "' not found in tar archive");
}

std::string member_name(const std::string& inner) {
  std::size_t slash = inner.rfind('/');
  return slash == std::string::npos ? inner : inner.substr(slash + 1);
}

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
      if (made) made_.push_back({so_far.lexically_relative(dest_dir_), true});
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
};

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

// The listing of `inner_path` in the archive at `archive_path`, read through `given` when it
// holds a descriptor.
Result<core::ListDirResponse> list_archive(const fs::path& archive_path,
                                           std::string_view inner_path, HiddenEntries hidden,
                                           base::UniqueFd given) {
  ArchiveKind kind = TRY(archive_kind(archive_path));
  std::string inner = normalise_inner(inner_path);
  auto opened = TRY(open_archive(
      archive_path, kind,
      [&](Error error) {
        if (kind != ArchiveKind::zip) return error;
        return with_cause(Error::io("Cannot open zip " + path_to_text(archive_path)),
                          std::move(error));
      },
      std::move(given)));

  std::string prefix = inner.empty() ? std::string() : inner + "/";
  std::map<std::string, core::FileEntry> children;
  while (true) {
    std::optional<Member> member_read = TRY(next_member(opened));
    if (!member_read) break;
    if (kind == ArchiveKind::zip && archive_entry_is_encrypted(member_read->entry)) {
      return encrypted_member(member_read->name);
    }
    MemberRow row = member_row(kind, *member_read);
    std::string path = member_path(row.name);
    std::string_view name = path;
    if (name.empty()) continue;
    std::string_view rest = name;
    if (!prefix.empty()) {
      if (!name.starts_with(prefix)) continue;
      rest = name.substr(prefix.size());
      if (rest.empty()) continue;
    }
    if (hidden == HiddenEntries::hide && rest.starts_with('.')) continue;
    std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
      std::string folder(rest.substr(0, slash));
      if (!children.contains(folder)) {
        core::FileEntry implied = member_entry(archive_path, inner, folder, true);
        implied.modified_ms = row.modified_ms;
        children.emplace(folder, std::move(implied));
      }
      continue;
    }
    core::FileEntry member = member_entry(archive_path, inner, std::string(rest), row.is_folder);
    member.size = row.is_folder ? 0 : row.size;
    member.modified_ms = row.modified_ms;
    children.insert_or_assign(std::string(rest), std::move(member));
  }

  core::ListDirResponse response;
  for (auto& [name, entry] : children) response.entries.push_back(std::move(entry));
  sort_entries(response.entries);
  response.uri = core::VfsUri::archive(archive_path, inner).canonical();
  if (!inner.empty()) {
    std::size_t slash = inner.rfind('/');
    response.parent_uri =
        core::VfsUri::archive(archive_path,
                              slash == std::string::npos ? "" : inner.substr(0, slash))
            .canonical();
  } else if (auto parent = parent_folder(archive_path); parent && !parent->empty()) {
    response.parent_uri = core::VfsUri::local(*parent).canonical();
  }
  return response;
}

// One member whole of the archive at `archive_path`, read through `given` when it holds a
// descriptor.
Result<RawFile> read_archive_member(const fs::path& archive_path, std::string_view inner_path,
                                    std::uint64_t max_bytes, base::UniqueFd given) {
  std::string inner = normalise_inner(inner_path);
  FoundMember found = TRY(find_member(archive_path, inner, std::move(given)));
  auto too_large = [&] {
    return Error::invalid("Archive entry '" + inner + "' exceeds raw view limit");
  };
  if (found.size && *found.size > max_bytes) return too_large();
  std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1));
  std::string data =
      TRY(read_member_data(found.opened.handle.get(), limit + 1, found.size.value_or(0)));
  if (data.size() > max_bytes) return too_large();
  return RawFile{std::move(data), mime_type_for_name(member_name(inner))};
}

}  // namespace

Result<core::ListDirResponse> ArchiveVfsProvider::list_dir(const fs::path& archive_path,
                                                           std::string_view inner_path,
                                                           HiddenEntries hidden) {
  return list_archive(archive_path, inner_path, hidden, {});
}

Result<core::ListDirResponse> ArchiveVfsProvider::list_open_archive(base::UniqueFd archive_fd,
                                                                    const fs::path& archive_path,
                                                                    std::string_view inner_path,
                                                                    HiddenEntries hidden) {
  return list_archive(archive_path, inner_path, hidden, std::move(archive_fd));
}

Result<core::PreviewPayload> ArchiveVfsProvider::preview(const fs::path& archive_path,
                                                         std::string_view inner_path) {
  std::string inner = normalise_inner(inner_path);
  FoundMember found = TRY(find_member(archive_path, inner, {}));
  std::string data =
      TRY(read_member_data(found.opened.handle.get(), kPreviewLimit + 1, kPreviewLimit + 1));
  bool truncated = data.size() > kPreviewLimit;
  if (truncated) data.resize(kPreviewLimit);
  return build_preview_payload(core::VfsUri::archive(archive_path, inner).canonical(),
                               member_name(inner), found.size.value_or(0), data, truncated);
}

Result<RawFile> ArchiveVfsProvider::read_raw(const fs::path& archive_path,
                                             std::string_view inner_path, std::uint64_t max_bytes) {
  return read_archive_member(archive_path, inner_path, max_bytes, {});
}

Result<RawFile> ArchiveVfsProvider::read_open_archive(base::UniqueFd archive_fd,
                                                      const fs::path& archive_path,
                                                      std::string_view inner_path,
                                                      std::uint64_t max_bytes) {
  return read_archive_member(archive_path, inner_path, max_bytes, std::move(archive_fd));
}

namespace {

// Writes the members one by one; the number of files written.
Result<std::uint64_t> unpack_members(ReadArchive& opened, ArchiveKind kind, UnpackTarget& target,
                                     FreeSpaceGuard& space) {
  archive* handle = opened.handle.get();
  std::uint64_t files = 0;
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
    if (kind == ArchiveKind::zip) {
      if (stored.ends_with('/') || stored.ends_with('\\') || type == AE_IFDIR) {
        TRY(target.make_folder(relative, stored));
      } else if (type == AE_IFLNK) {
        // A recorded link becomes a file holding the link's target text; links are never made.
        const char* link = archive_entry_symlink_utf8(entry);
        if (link == nullptr) link = archive_entry_symlink(entry);
        TRY(write_member_file(target, space, relative, stored, handle,
                              std::string_view(link != nullptr ? link : "")));
        ++files;
      } else {
        TRY(write_member_file(target, space, relative, stored, handle));
        ++files;
      }
      continue;
    }
    if (type == AE_IFDIR) {
      TRY(target.make_folder(relative, stored));
    } else if (type == AE_IFREG && archive_entry_hardlink(entry) == nullptr) {
      TRY(write_member_file(target, space, relative, stored, handle));
      ++files;
    }
    // Links, devices, FIFOs and unknown types are skipped.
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
  auto opened = TRY(open_archive(archive_path, kind, [](Error error) { return error; }));
  UnpackTarget target = TRY(UnpackTarget::open(dest_dir, options.existing));
  FreeSpaceGuard space(dest_dir, options.free_space_reserve, options.available_bytes);
  struct stat archive_info = TRY(base::sys::fstat(opened.fd.get()));
  TRY(space.limit_total(static_cast<std::uint64_t>(archive_info.st_size),
                        options.max_expansion_ratio, options.max_free_space_percent));
  auto unpacked = unpack_members(opened, kind, target, space);
  if (!unpacked && space.stopped_at_limit()) {
    target.remove_made();
    if (!dest_existed) ::rmdir(dest_dir.c_str());  // only when nothing else appeared in it
  }
  return unpacked;
}

}  // namespace varmello::vfs
