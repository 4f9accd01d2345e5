#include "mcp/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "base/guarded_open.h"
#include "base/ids.h"
#include "base/path_within.h"
#include "base/syscall.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "vfs/file_system.h"

namespace varmello::mcp {

namespace {

namespace fs = std::filesystem;

base::Error system_error(std::string message, int code) {
  return base::Error::io(std::move(message)).with_cause(base::Error::io(std::strerror(code)));
}

// A descriptor closed on scope exit.
using Fd = base::UniqueFd;

// The one confined open of base (base/guarded_open.h: openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS, or a component walk with O_NOFOLLOW where the kernel lacks it), as a
// descriptor or -1 with errno set to the code it failed with: the callers below tell a link
// (ELOOP) or a way out (EXDEV) from other failures by it.
int open_beneath(int root_fd, const fs::path& relative, int flags, mode_t mode = 0) {
  auto fd = base::open_beneath(root_fd, relative, flags, relative, mode);
  if (fd) return fd->release();
  errno = base::os_error_code(fd.error()).value_or(EIO);
  return -1;
}

base::Result<Fd> open_root(const fs::path& root) {
  Fd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid())
    return system_error("Failed to open sandbox root '" + root.string() + "'", errno);
  return fd;
}

std::string refused_link_message(const fs::path& path, int code) {
  if (code == ELOOP || code == EXDEV) {
    return "MCP access denied: '" + path.string() + "' passes through a symbolic link";
  }
  return {};
}

// Beside the named credential folders, their Linux counterparts: the desktop keyring (what the
// keychain folder is elsewhere) and the standard password store.
constexpr std::array<std::string_view, 20> kSegmentPatterns = {
    "/.ssh/",
    "/.gnupg/",
    "/.aws/",
    "/library/keychains/",
    "/vault-containers/",
    "/device.key",
    "/master.key",
    "/ui_token",
    "/catalog.db",
    "/catalog.db-wal",
    "/catalog.db-shm",
    "/remote_p2p.key",
    "/cloud_sync_key.bin",
    "/connect_seal.key",
    "/vault-meta.json",
    "/quendrial-auth.json",
    "/tessorin-store.json",
    "/agent-governance.json",
    "/.local/share/keyrings/",
    "/.password-store/",
};

// Beside the key and vault files, the files where command-line tools keep passwords in the
// clear (machine logins, Git credentials, PostgreSQL passwords).
constexpr std::array<std::string_view, 18> kBlockedNames = {
    "ui_token",
    "catalog.db-wal",
    "catalog.db-shm",
    "device.key",
    "master.key",
    "catalog.db",
    ".env",
    "remote_p2p.key",
    "cloud_sync_key.bin",
    "connect_seal.key",
    "vault-meta.json",
    "quendrial-auth.json",
    "tessorin-store.json",
    "agent-governance.json",
    "agent-governance.json.tmp",
    ".netrc",
    ".git-credentials",
    ".pgpass",
};

}  // namespace

base::Result<fs::path> resolve_local_target_path(std::string_view location) {
  auto uri = core::VfsUri::parse(location);
  if (!uri) {
    return base::Error::invalid("Invalid VFS URI for MCP access: '" + std::string(location) + "'")
        .with_cause(base::Error::invalid(uri.error().message()));
  }
  if (auto local = uri->as_local_path()) return *local;
  if (uri->scheme() == core::VfsScheme::archive) {
    auto parts = uri->parse_archive_parts();
    if (parts) return parts->archive_path;
  }
  return base::Error::permission("MCP file sandbox only permits local:// paths (got '" +
                                 std::string(location) + "')");
}

base::Result<fs::path> canonicalize_target_for_access(const fs::path& path, MissingTarget missing) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto canonical = fs::canonical(path, ec);
    if (ec) {
      return base::Error::io("Failed to resolve path '" + path.string() + "'")
          .with_cause(base::Error::io(ec.message()));
    }
    return canonical;
  }
  if (missing == MissingTarget::allow && path.has_parent_path() && path.has_filename()) {
    auto parent = path.parent_path();
    for (const auto& part : parent) {
      if (part == "..") {
        return base::Error::permission(
            "Parent-dir ('..') traversal is not allowed in MCP write path");
      }
    }
    auto canonical = fs::canonical(parent, ec);
    if (ec) {
      return base::Error::not_found("Parent directory '" + parent.string() +
                                    "' must exist for MCP write")
          .with_cause(base::Error::io(ec.message()));
    }
    return canonical / path.filename();
  }
  return base::Error::not_found("Target path '" + path.string() + "' does not exist");
}

bool is_sensitive_blocked_path(const fs::path& path) {
  auto text = base::ascii_lowercase(path.string());
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  for (auto pattern : kSegmentPatterns) {
    if (text.find(pattern) != std::string::npos) return true;
    auto stripped = pattern;
    if (stripped.ends_with('/')) stripped.remove_suffix(1);
    if (text.ends_with(stripped)) return true;
  }
  auto name_raw = path.filename().string();
  if (name_raw.empty() || !base::is_valid_utf8(name_raw)) return false;
  auto name = base::ascii_lowercase(name_raw);
  if (name.ends_with(".qvvault")) return true;
  for (auto blocked : kBlockedNames) {
    if (name == blocked) return true;
  }
  return false;
}

std::vector<std::string> blocked_patterns() {
  return {".ssh", ".gnupg", ".aws", "master.key", "device.key", "catalog.db", "*.qvvault"};
}

bool path_is_inside(const fs::path& target, const fs::path& root) {
  return base::path_is_within(target, root);
}

namespace {

// Whether the opened entry may be read as a raw file: links, folders and everything but regular
// files are refused. `info` receives its metadata.
base::Result<void> judge_readable(int fd, const fs::path& full, struct stat& info) {
  if (::fstat(fd, &info) != 0) return system_error("Failed to read '" + full.string() + "'", errno);
  if (S_ISLNK(info.st_mode)) return base::Error::permission(refused_link_message(full, ELOOP));
  if (S_ISDIR(info.st_mode)) {
    return base::Error::invalid("Cannot read directory as raw file: " + full.string());
  }
  if (!S_ISREG(info.st_mode)) {
    return base::Error::invalid("'" + full.string() + "' is not a regular file");
  }
  return {};
}

// The content of the regular file open as `fd`, judged as `info`, within `max_bytes`.
base::Result<std::string> read_judged(int fd, const struct stat& info, const fs::path& full,
                                      std::uint64_t max_bytes) {
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return base::Error::invalid("File '" + full.string() + "' exceeds the " +
                                std::to_string(max_bytes / (1024 * 1024)) + " MB raw view limit");
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("Failed to read '" + full.string() + "'", errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Whether a grant names its root itself rather than an entry below it.
bool names_the_root(const fs::path& relative) { return relative.empty() || relative == "."; }

// Opens for reading the entry that `open_entry` opens with the flags it is given (a descriptor,
// or -1 with errno set; it adds O_NOFOLLOW): the entry is judged through a descriptor that only
// names it before it is opened for reading, since opening a device can itself act (a terminal,
// a tape, a watchdog); it is then opened non-blocking, so a named pipe swapped in cannot hold
// the read open forever, and without making a terminal the process's own (regular files ignore
// both flags), and handed out only when it is still the file that was judged. `info` receives
// its metadata.
base::Result<Fd> open_judged_entry(const std::function<int(int)>& open_entry, const fs::path& full,
                                   struct stat& info) {
  auto open_failed = [&](int code) {
    if (auto link = refused_link_message(full, code); !link.empty()) {
      return base::Error::permission(std::move(link));
    }
    return system_error("Failed to open '" + full.string() + "'", code);
  };
  struct stat named {};
  {
    Fd path_only(open_entry(O_PATH));
    if (!path_only.valid()) return open_failed(errno);
    TRY(judge_readable(path_only.get(), full, named));
  }
  Fd fd(open_entry(O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return open_failed(errno);
  TRY(judge_readable(fd.get(), full, info));
  // Another file put in its place meanwhile is not the file that was judged.
  if (info.st_dev != named.st_dev || info.st_ino != named.st_ino) return open_failed(ESTALE);
  return fd;
}

// The refusal of a file that is one of the service's own files under another name.
base::Error service_file_refusal(const fs::path& full) {
  return base::Error::permission(
      "MCP access denied: '" + full.string() +
      "' is another name of a file in the service's own configuration or data folders (a "
      "szolgáltatás saját fájljai nem érhetők el ügynökök számára).");
}

// The regular file a grant names, opened for reading beneath its root (a root that is not a
// folder can only be the file it names, a root granting that one file, opened as itself), and
// its full path.
base::Result<Fd> open_granted_entry(const SandboxGrant& grant, fs::path& full, struct stat& info) {
  if (struct stat root_info{}; names_the_root(grant.relative) &&
                               ::lstat(grant.root.c_str(), &root_info) == 0 &&
                               !S_ISDIR(root_info.st_mode)) {
    full = grant.root;
    return open_judged_entry(
        [&](int flags) { return ::open(grant.root.c_str(), flags | O_NOFOLLOW | O_CLOEXEC); }, full,
        info);
  }
  auto root = TRY(open_root(grant.root));
  full = grant.root / grant.relative;
  return open_judged_entry(
      [&](int flags) { return open_beneath(root.get(), grant.relative, flags | O_NOFOLLOW); }, full,
      info);
}

// open_granted_entry, refusing the file opened when it is one of the service's own files under
// another name (a hard link put in the target's place after the check included).
base::Result<Fd> open_granted_file(const SandboxGrant& grant, fs::path& full, struct stat& info) {
  auto fd = TRY(open_granted_entry(grant, full, info));
  if (grant.service_folders.is_another_name_of_walled_file(info)) {
    return service_file_refusal(full);
  }
  return fd;
}

}  // namespace

base::Result<std::string> read_file_beneath(const SandboxGrant& grant, std::uint64_t max_bytes) {
  fs::path full;
  struct stat info {};
  auto fd = TRY(open_granted_file(grant, full, info));
  return read_judged(fd.get(), info, full, max_bytes);
}

base::Result<base::UniqueFd> open_file_beneath(const SandboxGrant& grant) {
  fs::path full;
  struct stat info {};
  return open_granted_file(grant, full, info);
}

base::Result<core::ListDirResponse> list_folder_beneath(const SandboxGrant& grant,
                                                        vfs::HiddenEntries hidden) {
  const bool at_root = names_the_root(grant.relative);
  const fs::path target = at_root ? grant.root : grant.root / grant.relative;
  auto outside = [](const fs::path& folder) {
    return base::Error::permission("MCP access denied: '" + folder.string() +
                                   "' is outside permitted project/agent folders and sync_dir.");
  };
  auto open_failed = [&](int code) {
    if (auto link = refused_link_message(target, code); !link.empty()) {
      return base::Error::permission(std::move(link));
    }
    return base::Error::not_found("Directory does not exist: " + base::path_to_text(target));
  };
  Fd root(::open(grant.root.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return open_failed(errno);
  struct stat root_info {};
  if (::fstat(root.get(), &root_info) != 0) return open_failed(errno);
  if (S_ISLNK(root_info.st_mode)) return open_failed(ELOOP);
  if (!S_ISDIR(root_info.st_mode)) {
    // A root that is a file (a root granting that one file): its folder lies outside it.
    if (at_root) return outside(target.parent_path());
    return open_failed(ENOTDIR);
  }
  // The entry named, judged through a descriptor that only names it.
  Fd entry(open_beneath(root.get(), grant.relative, O_PATH | O_NOFOLLOW));
  if (!entry.valid()) return open_failed(errno);
  struct stat info {};
  if (::fstat(entry.get(), &info) != 0) return open_failed(errno);
  if (S_ISLNK(info.st_mode)) return open_failed(ELOOP);

  fs::path folder = target;
  std::optional<std::string> focus_name;
  base::UniqueFd folder_fd;
  if (S_ISDIR(info.st_mode)) {
    folder_fd.reset(::openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  } else {
    // A file lists the folder that holds it, opened beneath the root the same way.
    folder = target.parent_path();
    if (auto name = vfs::final_name_bytes(target); name && !name->empty()) {
      focus_name = base::lossy_utf8(*name);
    }
    folder_fd.reset(open_beneath(root.get(), grant.relative.parent_path(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  }
  if (!folder_fd) {
    int code = errno;
    if (auto link = refused_link_message(target, code); !link.empty()) {
      return base::Error::permission(std::move(link));
    }
    if (code == ENOTDIR) {
      return base::Error::invalid("Path is not a directory: " + base::path_to_text(target));
    }
    return base::Error::io("Failed to read directory " + base::path_to_text(folder))
        .with_cause(base::Error::io(std::strerror(code)));
  }
  // A link in the folder is shown as what it leads to only when that lies within the root.
  const fs::path& granted_root = grant.root;
  auto within_root = [&granted_root](int target_fd) {
    std::error_code error;
    auto reached = fs::read_symlink(fs::path("/proc/self/fd") / std::to_string(target_fd), error);
    return !error && path_is_inside(reached, granted_root);
  };
  return vfs::LocalFsProvider::list_open_folder(std::move(folder_fd), folder, std::move(focus_name),
                                                hidden, within_root);
}

base::Result<void> write_file_beneath(const SandboxGrant& grant, std::string_view bytes) {
  auto root = TRY(open_root(grant.root));
  auto full = grant.root / grant.relative;
  auto name = grant.relative.filename();
  if (name.empty() || name == "." || name == "..") {
    return base::Error::invalid("'" + full.string() + "' is not a file path");
  }
  auto parent_relative = grant.relative.parent_path();
  Fd parent(open_beneath(root.get(), parent_relative, O_PATH | O_DIRECTORY | O_NOFOLLOW));
  if (!parent.valid()) {
    int code = errno;
    if (auto link = refused_link_message(full, code); !link.empty()) {
      return base::Error::permission(std::move(link));
    }
    return system_error("Failed to open the folder of '" + full.string() + "'", code);
  }
  // An existing target must be a regular file (a link in its place is refused, not followed).
  struct stat info {};
  std::optional<mode_t> kept_mode;
  if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return base::Error::permission("MCP access denied: '" + full.string() +
                                     "' passes through a symbolic link");
    }
    if (S_ISDIR(info.st_mode))
      return base::Error::invalid("'" + full.string() + "' is a directory");
    // A named pipe, socket or device stays what it is: the write would replace it with a plain
    // file (another program's socket or pipe gone), as the read refuses to open one.
    if (!S_ISREG(info.st_mode)) {
      return base::Error::invalid("'" + full.string() + "' is not a regular file");
    }
    if (grant.service_folders.is_another_name_of_walled_file(info)) {
      return service_file_refusal(full);
    }
    // The permission and sticky bits only: a write clears set-user-id and set-group-id, so
    // new content never runs with the owner's or the group's rights.
    kept_mode = info.st_mode & 01777;
  }
  auto temporary = "." + name.string() + "." + base::random_hex(8) + ".tmp";
  Fd out(::openat(parent.get(), temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return system_error("Failed to write '" + full.string() + "'", errno);
  // The new content keeps the file's permissions: a private file stays private, a script
  // stays executable (without set-user-id or set-group-id).
  if (kept_mode && ::fchmod(out.get(), *kept_mode) != 0) {
    int code = errno;
    ::unlinkat(parent.get(), temporary.c_str(), 0);
    return system_error("Failed to write '" + full.string() + "'", code);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::unlinkat(parent.get(), temporary.c_str(), 0);
      return system_error("Failed to write '" + full.string() + "'", code);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(out.get()) != 0 ||
      ::renameat(parent.get(), temporary.c_str(), parent.get(), name.c_str()) != 0) {
    int code = errno;
    ::unlinkat(parent.get(), temporary.c_str(), 0);
    return system_error("Failed to write '" + full.string() + "'", code);
  }
  return {};
}

}  // namespace varmello::mcp
