#pragma once
// A cheap signature of a folder's direct entries: SipHash-1-3 (zero keys) over the sorted
// names, sizes, modification times and kinds, read from directory entries and their own
// metadata only (never file contents, never through a link). Blocking.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::daemon {

struct DirSignature {
  std::uint64_t count = 0;
  std::string signature;  // 16 lower-case hex digits, ":", the count
};

// Fails with the system's error when the folder cannot be opened for reading.
base::Result<DirSignature> directory_signature(const std::filesystem::path& folder,
                                               bool show_hidden);

}  // namespace varmello::daemon
