#pragma once
// A full disk in the system's own words. A write that fails for want of space is not the
// caller's fault and must not read like some other input/output failure: every layer that meets
// one (SQLite's "database or disk is full", the system's ENOSPC) says so with kDiskFullMessage,
// and the HTTP layer answers it 507 (Insufficient Storage).

#include <string>
#include <string_view>

#include "base/error.h"

namespace varmello::base {

inline constexpr std::string_view kDiskFullMessage = "Megtelt a lemez (The disk is full)";

// kDiskFullMessage over `detail` (the lower layer's own text).
Error disk_full_error(std::string detail);

// Whether `error` or one of its causes says the disk is full: kDiskFullMessage, or a system
// error "(os error 28)" (ENOSPC) or "(os error 122)" (EDQUOT, a full quota).
bool is_disk_full(const Error& error);

// Whether the system's error number means no space is left (ENOSPC, EDQUOT).
bool is_disk_full_errno(int errno_value);

}  // namespace varmello::base
