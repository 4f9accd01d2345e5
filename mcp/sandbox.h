#pragma once
// The MCP file sandbox's path rules: locating a tool's target on the local disk, the canonical
// target path, the sensitive-path list (credential, key, vault and this program's own state
// files, refused whatever the roots), the inside-a-root test, and the file access itself, which
// opens the target relative to the granted root's descriptor without following any symbolic
// link, so a link planted or swapped in after the check cannot redirect a read, a write or a
// listing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/syscall.h"
#include "base/walled_folders.h"
#include "core/listing.h"
#include "vfs/provider_local.h"

namespace varmello::mcp {

// The local path a location text names: local paths as they are, an archive location as the
// archive file; other schemes refused.
base::Result<std::filesystem::path> resolve_local_target_path(std::string_view location);

// The canonical target path; a missing write target is judged as its canonical parent plus
// the final name.
enum class MissingTarget { refuse, allow };
base::Result<std::filesystem::path> canonicalize_target_for_access(
    const std::filesystem::path& path, MissingTarget missing);

bool is_sensitive_blocked_path(const std::filesystem::path& path);

// The blocked patterns shown to the user.
std::vector<std::string> blocked_patterns();

// Whether `target` is `root` or below it, compared by whole path components.
bool path_is_inside(const std::filesystem::path& target, const std::filesystem::path& root);

// A granted access: the canonical root, the target's path relative to it, and the service's own
// folders, whose files the access refuses also when the file opened is one of them under another
// name (a hard link).
struct SandboxGrant {
  std::filesystem::path root;
  std::filesystem::path relative;
  base::WalledFolders service_folders;
};

// Reads at most `max_bytes` of the file `relative` below `root`, refusing a larger file with
// "File '{}' exceeds the {} MB raw view limit". No component may be a symbolic link.
base::Result<std::string> read_file_beneath(const SandboxGrant& grant, std::uint64_t max_bytes);

// The regular file `relative` below `root`, opened for reading as read_file_beneath opens it
// (no component a symbolic link, judged before it is opened), for a reader of its own (an
// archive's members).
base::Result<base::UniqueFd> open_file_beneath(const SandboxGrant& grant);

// Writes `bytes` to `relative` below `root` through a temporary sibling renamed over it, every
// component opened without following links; the parent folder must exist.
base::Result<void> write_file_beneath(const SandboxGrant& grant, std::string_view bytes);

// The listing of the folder `relative` below `root` (for a file, of the folder that holds it,
// with the file's name as focus), every component opened without following links, so a folder
// on the way swapped for a link after the check is refused with "... passes through a symbolic
// link". The rows are those of the local provider, except that a link in the folder that leads
// outside `root` is shown as the link itself, never as what lies outside. A root that is a
// file has no folder of its own to list and is refused as outside the permitted folders.
base::Result<core::ListDirResponse> list_folder_beneath(const SandboxGrant& grant,
                                                        vfs::HiddenEntries hidden);

}  // namespace varmello::mcp
