#pragma once
// Recognition of a full or vanished destination drive, which pauses a whole job instead of
// failing its items one by one.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace varmello::transfer {

// The pause reason for `failure` at `dest_path`: the "drive full" text when the failure or one
// of its causes is ENOSPC (28) or 112, or its text says so; the "drive gone" text when the
// destination's mount root no longer exists; none for an ordinary failure.
std::optional<std::string> detect_fatal_dest_error(const base::Error& failure,
                                                   const std::filesystem::path& dest_path);

// The text of a failure as items store it: its message and every cause joined by ": ".
inline std::string failure_text(const base::Error& failure) { return failure.to_string(); }

}  // namespace varmello::transfer
