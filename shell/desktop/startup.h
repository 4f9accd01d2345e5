#pragma once
// The desktop program's start: the in-process service on its own threads, the main window, the
// chat event forwarder, the tray, autostart, intents and the single running copy; then the GTK
// main loop. Answers the process's exit status.

namespace varmello::shell {

int run_desktop(int argc, char** argv);

}  // namespace varmello::shell
