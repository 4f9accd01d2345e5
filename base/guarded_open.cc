#include "base/guarded_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

std::string open_what(const fs::path& shown) { return "open " + path_to_text(shown); }

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; ENOSYS where the kernel (or the headers the
// program was built with) lack it.
Result<UniqueFd> open_beneath_openat2(int folder_fd, const fs::path& relative, int flags,
                                      mode_t mode, const fs::path& shown) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const long fd = TRY(sys::check_system_call(
      open_what(shown), ::syscall(SYS_openat2, folder_fd, relative.c_str(), &how, sizeof how)));
  return UniqueFd(static_cast<int>(fd));
#else
  (void)folder_fd;
  (void)relative;
  (void)flags;
  (void)mode;
  return system_error(open_what(shown), ENOSYS);
#endif
}

// The same confinement by hand: the folders on the way opened one at a time as O_PATH with
// O_NOFOLLOW, never "..", then the last component with O_NOFOLLOW.
Result<UniqueFd> open_beneath_walk(int folder_fd, const fs::path& relative, int flags, mode_t mode,
                                   const fs::path& shown) {
  std::vector<std::string> parts;
  for (const fs::path& part : relative) {
    std::string text = part.native();
    if (text.empty() || text == ".") continue;
    if (text == ".." || text == "/") return system_error(open_what(shown), EXDEV);
    parts.push_back(std::move(text));
  }
  UniqueFd current(
      TRY(sys::check_system_call(open_what(shown), ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0))));
  if (parts.empty()) {
    const long fd = TRY(sys::check_system_call(
        open_what(shown), ::openat(current.get(), ".", flags | O_NOFOLLOW | O_CLOEXEC, mode)));
    return UniqueFd(static_cast<int>(fd));
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = sys::check_system_call(
        open_what(shown),
        ::openat(current.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      // A link on the way is refused as openat2 refuses it (ELOOP), not as "not a folder".
      struct stat link {};
      if (os_error_code(next.error()) == ENOTDIR &&
          ::fstatat(current.get(), parts[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode)) {
        return system_error(open_what(shown), ELOOP);
      }
      return std::move(next).error();
    }
    current.reset(static_cast<int>(*next));
  }
  const long fd =
      TRY(sys::check_system_call(open_what(shown), ::openat(current.get(), parts.back().c_str(),
                                                            flags | O_NOFOLLOW | O_CLOEXEC, mode)));
  return UniqueFd(static_cast<int>(fd));
}

Error link_on_the_way(const fs::path& shown, Error cause) {
  return Error::conflict(std::string(kLinkOnTheWayText) + path_to_text(shown) +
                         std::string(kLinkOnTheWayEnglish))
      .with_cause(std::move(cause));
}

Error service_file(const fs::path& shown) {
  return Error::permission(std::string(kServiceFileText) + path_to_text(shown) +
                           std::string(kServiceFileEnglish));
}

// What open_beneath failed with, as the guarded open reports it.
Error open_failure(const fs::path& shown, Error error) {
  if (is_link_refusal(error)) return link_on_the_way(shown, std::move(error));
  return error;
}

// Refuses what is not a regular file: a link (an O_PATH descriptor of the link itself), a folder,
// a device, a pipe or a socket.
Result<void> judge_kind(const struct stat& info, const fs::path& shown) {
  if (S_ISREG(info.st_mode)) return ok();
  if (S_ISLNK(info.st_mode)) return link_on_the_way(shown, system_error(open_what(shown), ELOOP));
  if (S_ISDIR(info.st_mode)) {
    return Error::invalid("Cannot read directory as raw file: " + path_to_text(shown));
  }
  return Error::invalid("Not a regular file: " + path_to_text(shown));
}

// Where the kernel says the open file lies (the path it was reached by, every mount and rename
// accounted for); `judged` when that cannot be read or the file is gone from its folder.
fs::path where_it_lies(int fd, const fs::path& judged) {
  std::error_code error;
  fs::path reached = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(fd), error);
  if (error || !reached.is_absolute() || reached.native().ends_with(" (deleted)")) return judged;
  return reached;
}

}  // namespace

Result<UniqueFd> open_beneath(int folder_fd, const fs::path& relative, int flags,
                              const fs::path& shown, mode_t mode) {
  // openat2 until it answers ENOSYS (an older kernel, or a system-call filter put in place while
  // the program runs), then the walk for good.
  static std::atomic<bool> has_openat2{true};
  const fs::path path = relative.empty() ? fs::path(".") : relative;
  flags |= O_NOFOLLOW | O_CLOEXEC;
  auto open_once = [&](int with_flags) -> Result<UniqueFd> {
    if (has_openat2.load(std::memory_order_relaxed)) {
      auto opened = open_beneath_openat2(folder_fd, path, with_flags, mode, shown);
      if (opened || os_error_code(opened.error()) != ENOSYS) return opened;
      has_openat2.store(false, std::memory_order_relaxed);
    }
    return open_beneath_walk(folder_fd, path, with_flags, mode, shown);
  };
  auto opened = open_once(flags);
  // A folder asked for (O_DIRECTORY) whose name is now a link fails as "not a folder": it is the
  // link that is refused.
  if (!opened && (flags & O_DIRECTORY) && os_error_code(opened.error()) == ENOTDIR) {
    auto named = open_once(O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (named) {
      auto info = sys::fstat(named->get());
      if (info && S_ISLNK(info->st_mode)) return system_error(open_what(shown), ELOOP);
    }
  }
  return opened;
}

bool is_link_refusal(const Error& error) {
  const std::optional<int> code = os_error_code(error);
  return code == ELOOP || code == EXDEV;
}

Result<GuardedFile> open_guarded_file(const fs::path& folder, const fs::path& relative,
                                      const WalledFolders& walls) {
  const fs::path shown = relative.empty() ? folder : folder / relative;
  if (!folder.is_absolute()) return Error::invalid("Not an absolute path: " + path_to_text(folder));
  // An absolute path below the folder would be a way out of it.
  if (relative.is_absolute()) return link_on_the_way(shown, system_error(open_what(shown), EXDEV));
  UniqueFd root = TRY(sys::open("/", O_PATH | O_DIRECTORY));
  auto opened_folder =
      open_beneath(root.get(), folder.relative_path(), O_PATH | O_DIRECTORY, folder);
  if (!opened_folder) return open_failure(shown, std::move(opened_folder).error());

  // Judged through a descriptor that only names the entry, before anything opens it for reading.
  struct stat named {};
  {
    auto path_only = open_beneath(opened_folder->get(), relative, O_PATH, shown);
    if (!path_only) return open_failure(shown, std::move(path_only).error());
    named = TRY(sys::fstat(path_only->get()));
    TRY(judge_kind(named, shown));
  }
  // Non-blocking, so that a pipe swapped in meanwhile cannot hold the open; without making a
  // terminal the process's own. Regular files ignore both.
  auto fd = open_beneath(opened_folder->get(), relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, shown);
  if (!fd) return open_failure(shown, std::move(fd).error());
  GuardedFile file{.fd = std::move(*fd)};
  file.info = TRY(sys::fstat(file.fd.get()));
  TRY(judge_kind(file.info, shown));
  if (file_identity(file.info) != file_identity(named)) {
    return link_on_the_way(shown, system_error(open_what(shown), ESTALE));
  }
  TRY(sys::set_blocking(file.fd.get()));

  if (!walls.empty()) {
    const fs::path lies = where_it_lies(file.fd.get(), shown.lexically_normal());
    if (walls.is_walled(file.info) || walls.holds(lies) || walls.holds(shown.lexically_normal()) ||
        walls.is_another_name_of_walled_file(file.info)) {
      return service_file(shown);
    }
  }
  return file;
}

Result<GuardedFile> open_guarded_file(const fs::path& canonical_path, const WalledFolders& walls) {
  if (!canonical_path.is_absolute()) {
    return Error::invalid("Not an absolute path: " + path_to_text(canonical_path));
  }
  return open_guarded_file(canonical_path.root_path(), canonical_path.relative_path(), walls);
}

}  // namespace varmello::base
