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

namespace varmello::daemon {

// One safe file-name component: white space trimmed, only the last path component kept
// ("attachment.bin" when there is none, it is "..", or it is not valid UTF-8), every
// character other than ASCII letters, digits, space, "-", "." and "_" made "_", white space and
// then dots trimmed from both ends, at most 160 characters; "attachment.bin" when empty.
std::string sanitize_filename(std::string_view name);

// The first free name of "stem_N.ext" (N from 1 to 9,999) in `folder` for the taken `name`;
// when all are taken N is the current unix time in milliseconds modulo 100,000, unchecked.
// Existing entries are found without following links, so a dangling link is taken too.
std::string free_file_name(const std::filesystem::path& folder, std::string_view name);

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
// name for ..." when none can be). Blocking.
base::Result<SavedFile> write_bytes_to_target_dir(const std::optional<std::string>& dest_dir,
                                                  const std::optional<std::string>& default_subdir,
                                                  std::string_view file_name,
                                                  std::string_view content, bool overwrite);

}  // namespace varmello::daemon
