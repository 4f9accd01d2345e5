#include "vfs/provider_archive.h"

// Packing files and folders into a zip archive: deflated members with UTF-8 names and one fixed
// time, no two of the same name, the destination never packed into itself.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/ids.h"
#include "base/regular_file.h"
#include "base/syscall.h"
#include "base/text.h"
#include "vfs/file_system.h"
#include "vfs/provider_archive_internal.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;

struct WriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};

// The zip writer over one open destination file.
class ZipWriter {
 public:
  static Result<ZipWriter> open(int fd, const fs::path& dest_zip) {
    std::unique_ptr<archive, WriteFree> handle(archive_write_new());
    archive* w = handle.get();
    if (archive_write_set_format_zip(w) != ARCHIVE_OK ||
        archive_write_set_format_option(w, "zip", "compression", "deflate") != ARCHIVE_OK ||
        // Names are UTF-8 and flagged so, or other zip tools show them in their own code page.
        archive_write_set_format_option(w, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK ||
        // Without the large-file extension: a member over 4 GiB fails.
        archive_write_set_format_option(w, "zip", "zip64", nullptr) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(w, 1) != ARCHIVE_OK ||
        archive_write_open_fd(w, fd) != ARCHIVE_OK) {
      return archive_error(w);
    }
    return ZipWriter(std::move(handle), dest_zip);
  }

  Result<void> add_folder(const std::string& name) {
    TRY(claim(name));
    Entry entry(name, AE_IFDIR, 0755, 0);
    if (archive_write_header(handle_.get(), entry.get()) != ARCHIVE_OK) {
      return write_failure();
    }
    return base::ok();
  }

  Result<void> add_file(const std::string& name, const fs::path& source) {
    TRY(claim(name));
    base::UniqueFd fd = TRY(base::open_regular_file(source));
    struct stat info = TRY(base::sys::fstat(fd.get()));
    Entry entry(name, AE_IFREG, 0644, info.st_size);
    if (archive_write_header(handle_.get(), entry.get()) != ARCHIVE_OK) {
      return write_failure();
    }
    // The header declares the size and the zip writer keeps no more than that, so the file is
    // read only that far: a file of the system's own may report 0 bytes and stream without end
    // (/proc/self/pagemap yields hundreds of gigabytes).
    char buffer[kCopyBuffer];
    auto remaining = static_cast<std::uint64_t>(info.st_size);
    while (remaining > 0) {
      std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining, sizeof buffer));
      std::size_t got = TRY(base::sys::read(fd.get(), {buffer, wanted}));
      if (got == 0) break;
      remaining -= got;
      if (archive_write_data(handle_.get(), buffer, got) < 0) return write_failure();
    }
    if (archive_write_finish_entry(handle_.get()) != ARCHIVE_OK) {
      return write_failure();
    }
    return base::ok();
  }

  Result<void> finish() {
    if (archive_write_close(handle_.get()) != ARCHIVE_OK) return write_failure();
    return base::ok();
  }

 private:
  struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
  };
  // One member header: every member carries the fixed time 1980-01-01 00:00:00.
  class Entry {
   public:
    Entry(const std::string& name, unsigned type, int permissions, la_int64_t size)
        : entry_(archive_entry_new()) {
      archive_entry_set_pathname_utf8(entry_.get(), name.c_str());
      archive_entry_set_filetype(entry_.get(), type);
      archive_entry_set_perm(entry_.get(), permissions);
      archive_entry_set_size(entry_.get(), size);
      archive_entry_set_mtime(entry_.get(), fixed_member_time(), 0);
    }
    archive_entry* get() const { return entry_.get(); }

   private:
    std::unique_ptr<archive_entry, EntryFree> entry_;
  };

  // Zip times are local times; this is the moment whose local time is 1980-01-01 00:00:00.
  static time_t fixed_member_time() {
    struct tm local = {};
    local.tm_year = 80;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_isdst = -1;
    return mktime(&local);
  }

  // Two entries of the same name are refused, as zip readers would show only one of them.
  Result<void> claim(const std::string& name) {
    if (!names_.insert(name).second) return Error::conflict("Duplicate filename in zip: " + name);
    return base::ok();
  }

  // The zip writer's failure. Where a write of the archive failed in the system (a full disk, a
  // file size limit, a read-only file system), the system's error goes under it: the writer's
  // own text is a bare "Write error", which would hide that the disk is full.
  Error write_failure() const {
    Error error = archive_error(handle_.get());
    const int code = archive_errno(handle_.get());
    // (libarchive's own failures carry -1, EILSEQ for a name it cannot encode, EINVAL for a call
    // out of order: no system error.)
    if (code <= 0 || code == EILSEQ || code == EINVAL) {
      return error;
    }
    return with_cause(std::move(error),
                      base::system_error("write " + path_to_text(dest_zip_), code));
  }

  ZipWriter(std::unique_ptr<archive, WriteFree> handle, fs::path dest_zip)
      : handle_(std::move(handle)), dest_zip_(std::move(dest_zip)) {}
  std::unique_ptr<archive, WriteFree> handle_;
  fs::path dest_zip_;
  std::set<std::string> names_;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The zip being written: a locked temporary sibling of the destination, renamed over it once
// the archive is complete, so a failed or interrupted pack leaves an existing destination
// archive as it was.
class PackTemporary {
 public:
  static Result<PackTemporary> create(const fs::path& dest_zip) {
    fs::path folder = parent_folder(dest_zip).value_or(fs::path());
    fs::path path = folder / (std::string(kPackTemporaryPrefix) + base::random_hex(16) + ".tmp");
    auto created = base::sys::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (!created) {
      return with_cause(Error::io("Failed to create zip " + path_to_text(dest_zip)),
                        std::move(created).error());
    }
    PackTemporary temporary(std::move(path), std::move(*created));
    TRY(base::sys::flock(temporary.fd_.get(), LOCK_EX));
    return temporary;
  }
  PackTemporary(PackTemporary&&) = default;
  PackTemporary& operator=(PackTemporary&&) = delete;
  ~PackTemporary() {
    if (!path_.empty()) (void)base::sys::unlink(path_);
  }

  int fd() const { return fd_.get(); }

  // Flushes the finished archive and renames it over `dest_zip`.
  Result<void> replace(const fs::path& dest_zip) {
    TRY(base::sys::fsync(fd_.get()));
    TRY(base::sys::rename(path_, dest_zip));
    path_.clear();
    return base::sys::close(std::move(fd_));
  }

 private:
  PackTemporary(fs::path path, base::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  fs::path path_;
  base::UniqueFd fd_;
};

}  // namespace

Result<std::uint64_t> ArchiveVfsProvider::pack_zip(const std::vector<fs::path>& sources,
                                                   const fs::path& dest_zip) {
  if (auto parent = parent_folder(dest_zip); parent && !parent->empty()) {
    TRY(create_folders(*parent));
  }
  auto cannot_create = [&](Error cause) {
    return with_cause(Error::io("Failed to create zip " + path_to_text(dest_zip)),
                      std::move(cause));
  };
  // Only a file is replaced by the archive: a FIFO there would hold the pack until some program
  // read it, and opening a device can itself act. Judged before the open, and again on what was
  // opened (without waiting for a reader), since the name may be given to another file meanwhile.
  auto not_a_file = [&] { return cannot_create(Error::invalid("not a regular file")); };
  // (A folder is left to the open, which names the reason.)
  if (auto standing = base::sys::stat(dest_zip);
      standing && !S_ISREG(standing->st_mode) && !S_ISDIR(standing->st_mode)) {
    return not_a_file();
  }
  // The destination is created (never truncated) first, so that a pack that fails later leaves
  // it: empty when it is new, unchanged when it held an archive.
  auto created = base::sys::open(dest_zip, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
  if (!created) return cannot_create(std::move(created).error());
  struct stat dest_info = TRY(base::sys::fstat(created->get()));
  if (!S_ISREG(dest_info.st_mode)) return not_a_file();
  TRY(base::sys::close(std::move(*created)));
  PackTemporary temporary = TRY(PackTemporary::create(dest_zip));
  struct stat temporary_info = TRY(base::sys::fstat(temporary.fd()));
  // Neither the archive being written nor the one it replaces is packed into it.
  auto is_own_archive = [&](const struct stat& info) {
    return same_file(info, dest_info) || same_file(info, temporary_info);
  };
  ZipWriter writer = TRY(ZipWriter::open(temporary.fd(), dest_zip));

  std::uint64_t files = 0;
  for (const fs::path& source : sources) {
    auto info = base::sys::stat(source);
    if (!info) return Error::not_found("Source does not exist: " + path_to_text(source));
    std::string base_name = base::lossy_utf8(final_name_bytes(source).value_or("archive"));
    if (S_ISREG(info->st_mode)) {
      if (is_own_archive(*info)) continue;
      TRY(writer.add_file(base_name, source));
      ++files;
    } else if (S_ISDIR(info->st_mode)) {
      TRY(writer.add_folder(base_name + "/"));
      std::optional<Error> failure;
      walk_tree(source, 0, [&](const WalkEntry& entry) {
        std::string name = base_name + "/" + forward_slashes(base::lossy_utf8(entry.relative));
        Result<void> added = base::ok();
        if (entry.is_dir()) {
          added = writer.add_folder(name + "/");
        } else if (entry.is_regular() && !is_own_archive(entry.info)) {
          added = writer.add_file(name, entry.path);
          if (added) ++files;
        }
        if (!added) {
          failure = std::move(added).error();
          return WalkStep::stop;
        }
        return WalkStep::enter;
      });
      if (failure) return std::move(*failure);
    }
  }
  TRY(writer.finish());
  TRY(temporary.replace(dest_zip));
  return files;
}

}  // namespace varmello::vfs
