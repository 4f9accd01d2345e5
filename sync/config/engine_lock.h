#pragma once
// The lock of the one folder-sync engine that may work on a sync settings directory. The service's
// own lock covers its configuration folder only, and two programs on different configuration
// folders of one home (a headless service beside the desktop program) find the same sync settings
// directory: two engines there would answer peers under one device key and write one index.

#include <filesystem>

#include "base/file_lock.h"
#include "base/result.h"

namespace varmello::sync {

// Takes "sync.lock" in `directory` without waiting (the directory made owner-only when missing,
// and refused when another user could fill it) and records this process's id in it. A lock held
// by another program (or another service of this one) is an Error of kind conflict that names
// the holder's process, when it recorded one, and the directory.
base::Result<base::FileLock> lock_engine_settings_dir(const std::filesystem::path& directory);

}  // namespace varmello::sync
