#pragma once
// What the archive provider's source files share: libarchive's errors, the copy buffer, member
// names.

#include <archive.h>

#include <cstddef>
#include <string>
#include <utility>

#include "base/error.h"

namespace varmello::vfs {

// Member data is copied through a buffer of this size.
inline constexpr std::size_t kCopyBuffer = 65'536;

// The handle's last error text as an I/O error ("archive error" when it has none).
base::Error archive_error(archive* handle);

// Backslashes as forward slashes (zip tools on other systems write either).
std::string forward_slashes(std::string text);

inline base::Error with_cause(base::Error error, base::Error cause) {
  return std::move(error).with_cause(std::move(cause));
}

}  // namespace varmello::vfs
