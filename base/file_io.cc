#include "base/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <optional>

#include "base/ids.h"
#include "base/leftover_files.h"
#include "base/syscall.h"

namespace varmello::base {
namespace {

mode_t creation_mode(FileMode mode) { return mode == FileMode::private_0600 ? 0600 : 0666; }

// "VERB PATH" with the system's own text (the innermost cause) as the cause, keeping the kind.
Error file_error(std::string_view verb, const std::filesystem::path& path, const Error& failure) {
  const Error* innermost = &failure;
  while (innermost->cause() != nullptr) innermost = innermost->cause();
  return Error(failure.kind(), std::string(verb) + " " + path.native()).with_cause(*innermost);
}

// "VERB PATH" with the whole failure (which names the step that failed) as the cause.
Error step_error(std::string_view verb, const std::filesystem::path& path, Error failure) {
  ErrorKind kind = failure.kind();
  return Error(kind, std::string(verb) + " " + path.native()).with_cause(std::move(failure));
}

constexpr std::size_t kTemporaryHexDigits = 16;

bool is_own_regular_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// A name may have 255 bytes: the temporary sibling of a longer name keeps only the start of it
// (cut where a character starts), so that it can be made at all.
constexpr std::size_t kMaxNameBytes = 255;

std::filesystem::path unique_temporary_sibling(const std::filesystem::path& target) {
  const std::string suffix = "." + random_hex(kTemporaryHexDigits) + ".tmp";
  std::string name = target.filename().native();
  if (name.size() + suffix.size() <= kMaxNameBytes) {
    std::filesystem::path temporary = target;
    temporary += suffix;
    return temporary;
  }
  std::size_t keep = kMaxNameBytes - suffix.size();
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  name.resize(keep);
  return target.parent_path() / (name + suffix);
}

Result<void> write_open_file(int fd, std::string_view bytes, FileMode mode,
                             std::optional<mode_t> kept = std::nullopt) {
  // An existing file keeps its mode through O_TRUNC: set it explicitly before writing.
  if (mode == FileMode::private_0600) {
    TRY(sys::fchmod(fd, 0600));
  } else {
    // Never wider than the file is made with (the umask applied, or what a file found at a
    // fixed temporary name has): a bit the user took away stays away, none is added.
    TRY(narrow_to_replaced_mode(fd, kept));
  }
  TRY(sys::write_all(fd, bytes));
  return ok();
}

// Creates (or replaces, when `exclusive` is off) the temporary file and takes its lock, which is
// held until the file is renamed or removed: a cleaner of leftovers removes only unlocked ones.
// A cleaner may remove the name between its creation and the lock; the file is then made again
// (under a new name when `exclusive`). A cleaner that lists the folder over and over can win
// that window several times in a row on a busy machine, so the writer tries many times.
constexpr int kCreateAttempts = 64;

Result<UniqueFd> open_locked_temporary(std::filesystem::path& temporary,
                                       const std::filesystem::path& target, FileMode mode,
                                       bool exclusive) {
  // Not O_TRUNC: a shared name may be the file another writer holds locked and is about to
  // rename, and cutting it then would put an empty or partial file in place of the target. The
  // file is emptied once its lock is ours.
  // O_NONBLOCK: a pipe planted at the name fails the open at once instead of blocking it.
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0;; ++attempt) {
    const bool last = attempt == kCreateAttempts - 1;
    // A file made here (O_EXCL) is ours whoever the file system names as its owner (a mount that
    // maps new files to another user); only a file found at a shared name is judged below.
    auto opened = sys::open(temporary, flags | O_CREAT | O_EXCL, creation_mode(mode));
    bool found_there = false;
    if (!opened && !exclusive && os_error_code(opened.error()) == EEXIST) {
      found_there = true;
      opened = sys::open(temporary, flags, creation_mode(mode));
      // Removed between the two opens (a cleaner, or its writer's rename): made anew.
      if (!opened && opened.error().kind() == ErrorKind::not_found && !last) continue;
    }
    if (!opened) {
      // A link, a pipe or another user's file at the temporary name (planted in a shared folder,
      // or synced in from elsewhere) is removed and the file made anew: writing through a link
      // would overwrite whatever file it points to.
      auto found = sys::lstat(temporary);
      if (!found || is_own_regular_file(*found) || last) return std::move(opened).error();
      TRY(sys::unlink(temporary));
      continue;
    }
    UniqueFd fd = std::move(*opened);
    // A file someone else made at a fixed temporary name is theirs: what is written into it they
    // read, and its lock they may hold for ever. It is removed and the file made anew; where it
    // cannot be removed (a folder with the sticky bit) the write fails.
    if (found_there) {
      auto opened_info = sys::fstat(fd.get());
      if (!opened_info) return std::move(opened_info).error();
      if (!is_own_regular_file(*opened_info)) {
        if (last) return Error::permission("temporary file is not ours");
        (void)sys::close(std::move(fd));
        TRY(sys::unlink(temporary));
        continue;
      }
    }
    TRY(sys::set_blocking(fd.get()));
    TRY(sys::flock(fd.get(), LOCK_EX));
    if (names_open_file(temporary, fd.get())) {
      if (!exclusive) TRY(sys::ftruncate(fd.get(), 0));
      return fd;
    }
    // The name no longer names the file locked here. At a shared name, the writer that held the
    // lock most often renamed its file into place meanwhile (the file is still linked): that is
    // another writer's progress, and on a busy machine one writer can come second to it any
    // number of times in a row, so only a file removed (by a cleaner) counts as a try.
    if (!exclusive) {
      auto held = sys::fstat(fd.get());
      if (held && held->st_nlink > 0) {
        --attempt;
        continue;
      }
    }
    if (attempt == kCreateAttempts - 1) {
      return Error::io("temporary file removed while being created");
    }
    if (exclusive) temporary = unique_temporary_sibling(target);
  }
}

// Writes and fsyncs the locked temporary file, renames it over `target` and fsyncs the
// directory. Removes the temporary file when a step fails.
Result<void> write_and_rename(const std::filesystem::path& target, std::filesystem::path temporary,
                              std::string_view bytes, FileMode mode, bool exclusive) {
  const std::optional<mode_t> kept = replaced_file_mode(target);
  auto opened = open_locked_temporary(temporary, target, mode, exclusive);
  if (!opened) return step_error("write", target, std::move(opened).error());

  Result<void> result = [&]() -> Result<void> {
    UniqueFd fd = std::move(*opened);
    TRY(write_open_file(fd.get(), bytes, mode, kept));
    TRY(sys::fsync(fd.get()));
    // Renamed while still open and locked, so that no cleaner takes it for a leftover.
    TRY(sys::rename(temporary, target));
    TRY(sys::close(std::move(fd)));
    return ok();
  }();
  if (!result) {
    (void)sys::unlink(temporary);
    return step_error("write", target, std::move(result).error());
  }
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  // The new content is in place; a failed directory sync only weakens durability, but it is
  // still reported, since the caller asked for a durable replacement.
  auto synced = sys::fsync_directory(directory);
  if (!synced) return step_error("write", target, std::move(synced).error());
  return ok();
}

}  // namespace

bool is_atomic_write_temporary_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.ends_with(".json.tmp")) return name.size() > 9;
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  if (name.size() < kTemporaryHexDigits + 2) return false;
  std::string_view digits = name.substr(name.size() - kTemporaryHexDigits);
  if (name[name.size() - kTemporaryHexDigits - 1] != '.') return false;
  for (char c : digits) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               FileMode mode) {
  return write_and_rename(target, unique_temporary_sibling(target), bytes, mode, true);
}

Result<void> write_file_atomic_via(const std::filesystem::path& target,
                                   const std::filesystem::path& temporary, std::string_view bytes,
                                   FileMode mode) {
  return write_and_rename(target, temporary, bytes, mode, false);
}

std::optional<mode_t> replaced_file_mode(const std::filesystem::path& target) {
  auto info = sys::stat(target);
  if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
  return info->st_mode & 0777;
}

Result<void> narrow_to_replaced_mode(int fd, std::optional<mode_t> kept) {
  if (!kept) return ok();
  auto made = TRY(sys::fstat(fd));
  const mode_t wanted = *kept & made.st_mode & 0777;
  if ((made.st_mode & 0777) != wanted) TRY(sys::fchmod(fd, wanted));
  return ok();
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, FileMode mode) {
  Result<void> result = [&]() -> Result<void> {
    UniqueFd fd = TRY(sys::open(path, O_WRONLY | O_CREAT | O_TRUNC, creation_mode(mode)));
    TRY(write_open_file(fd.get(), bytes, mode));
    TRY(sys::close(std::move(fd)));
    return ok();
  }();
  if (!result) return file_error("write", path, result.error());
  return ok();
}

namespace {

Result<std::string> read_up_to(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = sys::open(path, O_RDONLY);
  if (!opened) return file_error("read", path, opened.error());
  auto bytes = sys::read_to_end(opened->get(), max_bytes);
  if (!bytes) return file_error("read", path, bytes.error());
  return std::move(*bytes);
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  return read_up_to(path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_file_limited(const std::filesystem::path& path, std::size_t max_bytes) {
  std::size_t limit =
      max_bytes == std::numeric_limits<std::size_t>::max() ? max_bytes : max_bytes + 1;
  std::string bytes = TRY(read_up_to(path, limit));
  if (bytes.size() > max_bytes) {
    return Error::invalid("file too large: " + path.native() + " (more than " +
                          std::to_string(max_bytes) + " bytes)");
  }
  return bytes;
}

}  // namespace varmello::base
