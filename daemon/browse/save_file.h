#pragma once
// Writing a file the interface sends into a folder of this machine: the safe file name, the
// folder choice (the given one or the default save folder) and the free-name rule that keeps
// existing files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/walled_folders.h"
#include "vfs/safe_file_names.h"

namespace varmello::daemon {

using vfs::free_file_name;
using vfs::sanitize_filename;

struct SavedFile {
  std::filesystem::path path;
  std::string filename;
};

// Writes `content` into the target folder: `dest_dir` when it is a local location that is not
// blank or "default" (the folder of a file it names), else the default save folder with
// `default_subdir`; a folder text holding a NUL byte is refused ("Path contains a NUL byte"),
// since the system calls would end it there. The folder is created with its parents; the name is
// made safe, so it can never leave the folder. With `overwrite` the bytes go to a temporary
// sibling renamed over the target, so the old file is never left half-written and a link there
// is replaced, never followed; without it nothing existing is ever replaced, not even by a save
// of the same name at the same moment: the first free name is claimed atomically ("No free file
// name for ..." when none can be). With `refused_folders` (the service's own folders), a file that
// would land inside one of them, judged where it lands with links and ".." resolved, is refused
// with a permission error before any folder is made. Blocking.
base::Result<SavedFile> write_bytes_to_target_dir(
    const std::optional<std::string>& dest_dir, const std::optional<std::string>& default_subdir,
    std::string_view file_name, std::string_view content, bool overwrite,
    const base::WalledFolders* refused_folders = nullptr);

}  // namespace varmello::daemon
