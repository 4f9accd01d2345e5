#pragma once
// Copying a file over another so that the other is never left cut short, and flushing a file to
// disk before it is renamed into place.

#include <filesystem>

#include "base/result.h"

namespace varmello::base {

// Whether a copied file is flushed to disk before it takes its place.
enum class CopyDurability {
  as_written,  // left to the system's write-back, for copies that can be made again
  flushed,     // the copy and then its folder are fsynced: it must survive a crash or power cut
};

// Whether a file that a copy replaces narrows the copy's permission bits to its own.
enum class ReplacedFileMode {
  ignored,           // the copy has the source's bits (a program copied over an older copy)
  narrows_the_copy,  // a file the user made owner-only stays so (base/file_io.h)
};

// Copies the file `source` (its content and permission bits, without set-user-id and
// set-group-id; narrowed as `replaced` says) over `target` through `temporary`, a sibling of
// `target` that is replaced if it exists (a link there is removed, never followed), renamed over
// `target` once whole: a copy that fails part-way (a full disk) leaves `target` as it was and
// removes `temporary`. A failure is "copy SOURCE to TARGET" with the system's error as cause.
Result<void> copy_file_atomic_via(const std::filesystem::path& source,
                                  const std::filesystem::path& target,
                                  const std::filesystem::path& temporary, CopyDurability durability,
                                  ReplacedFileMode replaced = ReplacedFileMode::ignored);

// Opens a file (read-only, never through a link) and fsyncs it, so that its content is on disk
// before it is renamed over another.
Result<void> fsync_file(const std::filesystem::path& file);

}  // namespace varmello::base
