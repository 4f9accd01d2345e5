#pragma once
// The note of a recovery under way. A store that sets its damaged file aside and then makes a
// fresh file and copies back what still reads must not lose the copy when it stops in between
// (a full disk, a crash): the next start would find the fresh file, read it as an empty store
// and go on without a word. "<name>.recovering" beside the file names the set-aside copy from
// the set-aside until the recovery has finished; a start that finds it takes the recovery up
// again with the fresh file it left.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

struct NotedSetAside {
  std::filesystem::path set_aside;  // the copy, beside the file
  std::string kind;                 // what the store calls the damage
  std::string reason;               // why the file did not read
};

// Writes the note for `file` set aside as `set_aside` (atomically, owner-only).
Result<void> note_set_aside(const std::filesystem::path& file,
                            const std::filesystem::path& set_aside, std::string_view kind,
                            std::string_view reason);

// The recovery noted for `file`, when its note reads and names a set-aside copy of it
// ("<name>.corrupt-<ms>" in the same folder) that is still there; a note that does not is
// removed, with a warning, and none is answered.
std::optional<NotedSetAside> noted_set_aside(const std::filesystem::path& file);

// Removes the note of `file` once its recovery has finished (nothing when there is none).
Result<void> forget_set_aside(const std::filesystem::path& file);

}  // namespace varmello::base
