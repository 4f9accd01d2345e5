#pragma once
// Where the crash report lives, shared by the desktop program that writes it and the service
// that shows and removes it: "last_crash.log" in the folder "quendrial-crash" under the first
// of these variables that holds a value.

#include <array>
#include <string_view>

namespace varmello::base {

inline constexpr std::string_view kCrashFolderName = "quendrial-crash";
inline constexpr std::string_view kCrashFileName = "last_crash.log";
inline constexpr std::array<const char*, 5> kCrashBaseVariables = {
    "VARMELLO_CONFIG_DIR", "XDG_CONFIG_HOME", "LOCALAPPDATA", "HOME", "USERPROFILE"};

}  // namespace varmello::base
