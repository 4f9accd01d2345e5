#pragma once
// Neutralising active content that an existing signature covers. Those bytes may not change (the
// signature's digest is over them), so the names are overwritten in new versions of the objects
// that hold them, written in an incremental update after the file: readers use the newest
// version of an object, and the earlier signature still verifies over its unchanged bytes.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::sign {

struct NameOverwrite {
  std::size_t offset = 0;        // where the name starts in the file
  std::string_view replacement;  // as long as the name it replaces
};

// Appends to `pdf` an incremental update with a new version of every object in force in which
// an overwrite falls, the overwrites made in that copy; returns how many objects it wrote.
// Overwrites in no object in force (an older version of an object, a trailer) change nothing a
// reader uses and are passed over; nothing is appended when no object needs a new version.
// Fails, leaving `pdf` as it was, when the file's structure does not read whole: an update built
// on a guess of it would not be sound.
base::Result<std::size_t> append_neutralising_update(std::string& pdf,
                                                     std::span<const NameOverwrite> overwrites);

}  // namespace varmello::sign
