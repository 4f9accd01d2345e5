#pragma once
// Reading a file to its end in blocks, with a reader thread a few blocks ahead for large files,
// so that the work done on each block (hashing) does not wait for its copy out of the page cache.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

// The size of the blocks read_in_blocks reads (a regular file's last one may be shorter).
inline constexpr std::size_t kReadBlockSize = std::size_t{64} << 10;

// Reads `fd` from its current offset to its end in blocks of `block_size` (kReadBlockSize unless
// given) and hands each to `consume` on the calling thread, in order. When `size_hint` (the file's
// size when it was opened) is at least 8 MiB, a reader thread stays up to 4 blocks ahead; below
// that, or when no thread can be started, blocks are read and consumed in turn. Either way the
// file is read to its end, however long it has become. The first read failure is returned.
// Larger blocks cost a slower consumer fewer hand-overs, but each read into a block malloc maps
// for itself faults its pages in anew: they pay off only for a file much larger than the blocks.
Result<void> read_in_blocks(int fd, std::uint64_t size_hint,
                            const std::function<void(std::string_view)>& consume,
                            std::size_t block_size = kReadBlockSize);

}  // namespace varmello::base
