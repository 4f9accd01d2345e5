#pragma once
// Names for files this machine writes from outside input: one safe file-name component, and
// the first free name beside existing files.

#include <filesystem>
#include <string>
#include <string_view>

namespace varmello::vfs {

// One safe file-name component: white space trimmed, only the last path component kept
// ("attachment.bin" when there is none, it is "..", or it is not valid UTF-8), every
// character other than ASCII letters, digits, space, "-", "." and "_" made "_", white space and
// then dots trimmed from both ends, at most 160 characters; "attachment.bin" when empty.
std::string sanitize_filename(std::string_view name);

// The first free name of "stem_N.ext" (N from 1 to 9,999) in `folder` for the taken `name`;
// when all are taken N is the current unix time in milliseconds modulo 100,000, unchecked.
// Existing entries are found without following links, so a dangling link is taken too.
std::string free_file_name(const std::filesystem::path& folder, std::string_view name);

}  // namespace varmello::vfs
