#pragma once
// The SHA-256 of a whole file, read in blocks: for files of any size without holding them in
// memory.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace varmello::crypto {

// Lower-case hex SHA-256 of a file's content, read in blocks of 1 MiB; an error
// ("Cannot read {path}") when it cannot be read.
base::Result<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace varmello::crypto
