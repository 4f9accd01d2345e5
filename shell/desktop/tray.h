#pragma once
// The tray icon and its 22-entry menu, over the ayatana-appindicator library loaded at run time.
// Without the library, or without a tray host on the session bus, the program still runs: a
// warning is logged and the windows stay reachable through a second launch.

#include <string>
#include <vector>

#include "shell/tray_menu.h"

namespace varmello::shell {

class DesktopApp;

// Runs the action of a menu item; an unknown id does nothing.
void handle_tray_item(DesktopApp& app, const std::string& id);

// Answers false with a warning logged when the tray cannot be shown.
bool build_system_tray(DesktopApp& app);

// True for a light panel: gsettings' color-scheme, else GTK_THEME, else light.
bool is_linux_light_panel();

void open_folder_in_os(const std::string& path);

}  // namespace varmello::shell
