#pragma once
// Looking into files on the local disk: the diff of two files (identical by full BLAKE3, a line
// diff when both are text, a side-by-side hex view of the first 16 KiB) and the inspection of
// one file or folder (size, time, digest, EXIF data, line count). Reads only; stateless.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ops/compare_records.h"

namespace varmello::ops {

// The diff keeps at most this many bytes of each file.
inline constexpr std::size_t kDiffPrefixLimit = 524'288;
// The hex view covers at most this many bytes of the longer file.
inline constexpr std::size_t kHexViewLimit = 16'384;
// The line diff compares at most this many lines of each side.
inline constexpr std::size_t kDiffLineLimit = 1500;
// The inspection hashes files up to this size unless asked to hash whatever the size.
inline constexpr std::uint64_t kInspectHashLimit = 16'777'216;

// The first bytes of a regular file.
struct PrefixBytes {
  std::string bytes;       // min(size, kDiffPrefixLimit) bytes
  std::uint64_t size = 0;  // the whole file's size
  bool truncated = false;  // the file is longer than the prefix
};
base::Result<PrefixBytes> read_prefix_bytes(const std::filesystem::path& path);

enum class DiffView { automatic, force_hex };

base::Result<FileDiffResponse> diff_files(std::string_view left_uri, std::string_view right_uri,
                                          DiffView view);

enum class InspectHash { when_small, always };

base::Result<FileInspectResponse> inspect_file(std::string_view uri, InspectHash hash);

}  // namespace varmello::ops
