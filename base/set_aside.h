#pragma once
// Setting a damaged state file aside. A reader that falls back to an empty or default value for
// a file it cannot decode must not let the next save replace what the file held: the file is
// renamed to "<name>.corrupt-<unix ms>" beside it first, and a warning names both.

#include <filesystem>
#include <string_view>

#include <cstdint>

#include "base/result.h"

namespace varmello::base {

// "<name>.corrupt-<ms>" beside `file`.
std::filesystem::path set_aside_name(const std::filesystem::path& file, std::uint64_t ms);

// Renames `file` to "<name>.corrupt-<unix ms>" (a later millisecond when that name is taken, so
// an earlier copy is never replaced) and logs the warning "damaged file set aside" with the
// file, the copy and `reason` (why the file did not read). The copy's path, or the rename's
// failure: a caller must then leave the file alone rather than write over it.
Result<std::filesystem::path> set_damaged_file_aside(const std::filesystem::path& file,
                                                     std::string_view reason);

}  // namespace varmello::base
