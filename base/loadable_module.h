#pragma once
// Parts of the program that bring many shared libraries of their own (poppler, X11) live in
// modules loaded when first used, so that a start of the program does not load those libraries.
// A module is looked for beside the running program first, then in the installed tree's helper
// folder (base/program_files.h), then where the build put it.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

// The address of `entry_point` in the module `file_name` (beside the program, in the installed
// helper folder) or at `built`, loaded for the life of the process; an error naming each place
// tried and why it failed.
Result<void*> load_module_entry(std::string_view file_name, const std::filesystem::path& built,
                                const char* entry_point);

}  // namespace varmello::base
