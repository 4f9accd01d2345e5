#pragma once
// The duplicate finder: files with the same content below one local folder, grouped by size
// and then by BLAKE3 digest, with the space the extra copies take; and the streaming file hash
// that the compare, diff and inspection share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ops/compare_records.h"

namespace varmello::ops {

// The BLAKE3 digest of a whole regular file as 64 lower-case hexadecimal digits, read through
// one 256 KiB buffer. A FIFO, device or socket is refused without waiting on it. A content
// longer than `max_bytes` is refused once that much is read: the size a file reports does not
// bound what it yields (/proc/self/pagemap reports 0 and yields hundreds of gigabytes).
base::Result<std::string> hash_file_blake3(const std::filesystem::path& path,
                                           std::uint64_t max_bytes = UINT64_MAX);

// Whether entries whose name begins with "." take part.
enum class HiddenFiles { skip, include };

// Walks the folder named by `root_uri` (links not followed), hashes only the regular files
// whose size at least `min_size` (0 or none: 1) is shared with another, and returns the groups
// of two or more files with equal digests, the most wasted space first.
base::Result<DuplicateScanResponse> find_duplicates(std::string_view root_uri,
                                                    std::optional<std::uint64_t> min_size,
                                                    HiddenFiles hidden);

}  // namespace varmello::ops
