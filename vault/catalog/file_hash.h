#pragma once
// The content hash the catalog stores for every file: BLAKE3 of the whole content as 64
// lower-case hexadecimal digits.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace varmello::vault {

// BLAKE3 of the file's whole content (a symbolic link is followed). Only regular files are
// read: a folder, a FIFO, a socket or a device (also when reached through a link, such as a
// link to /dev/zero) is refused with an invalid_input error instead of blocking on the open or
// reading without end. The file is opened without blocking, checked on the open descriptor
// (so a file swapped for a FIFO after a check cannot hang the caller) and streamed through one
// 512 KiB buffer. An open or read failure is the system's error.
base::Result<std::string> hash_file_blake3(const std::filesystem::path& path);

}  // namespace varmello::vault
