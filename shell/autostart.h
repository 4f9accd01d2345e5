#pragma once
// Starting the program at login through the freedesktop autostart folder: the entry
// "autostart/quendrial-vurad.desktop" runs the program with "--autostart"; turning autostart
// off leaves the marker "autostart.disabled" in the application's configuration folder, so
// that start-up does not turn it on again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::shell {

inline constexpr std::string_view kApplicationId = "vurad.quendrial.desktop";

// XDG_CONFIG_HOME, else HOME + "/.config"; then "autostart/quendrial-vurad.desktop". A
// variable set to the empty text counts as unset (an entry relative to the working directory
// is of no use to the desktop).
std::optional<std::filesystem::path> linux_desktop_entry_path();

// The application's configuration folder (XDG_CONFIG_HOME, else HOME/.config, joined with the
// application identifier), else its data folder (XDG_DATA_HOME, else HOME/.local/share); then
// "autostart.disabled".
std::optional<std::filesystem::path> marker_path();

// The entry's five lines for `executable`, quoted as the desktop entry format quotes an
// argument (" ` $ \ after a backslash, % doubled) and then escaped as a string value
// (backslashes doubled, line breaks as \n and \r): a launcher reading the entry runs exactly
// `executable` with "--autostart".
std::string desktop_entry_text(std::string_view executable);

bool is_enabled();

// Updates the marker (errors ignored), then writes or removes the entry. Answers `enabled`, or
// "HOME not set" or the system's description of the failure.
base::Result<bool> set_enabled(bool enabled);
// The same with the executable given (tests, and the path the process was started from).
base::Result<bool> set_enabled(bool enabled, const std::filesystem::path& executable);

// Start-up: unless the marker exists, turns autostart on; the result is ignored.
void apply_startup_default();

}  // namespace varmello::shell
