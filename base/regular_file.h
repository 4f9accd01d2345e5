#pragma once
// Reading a file found in a user's folder only when it is a regular file. Such a name may stand
// for a pipe (whose open waits for a writer for ever), a device (/dev/zero reads without end) or
// a socket, or be given to one of these between a listing and the read.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/syscall.h"

namespace varmello::base {

// Opens `path` for reading only when it is a regular file (symbolic links followed). The open
// never blocks: a FIFO, a device or a socket is refused with "Not a regular file: PATH" (kind
// invalid_input) before it is opened, and checked again once open, since the name may have been
// given to another file meanwhile. Reads of the regular file it gives block as usual.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// At most `max_bytes` from the start of the regular file `path`, opened as above; a longer file
// is read in part. Errors name the path.
Result<std::string> read_regular_file_prefix(const std::filesystem::path& path,
                                             std::size_t max_bytes);

}  // namespace varmello::base
