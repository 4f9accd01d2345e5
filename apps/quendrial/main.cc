// quendrial: the desktop program. The crash report hook comes first; everything else is the
// shell's start-up.

#include <csignal>

#include "base/allocator_arenas.h"
#include "shell/crash_report.h"
#include "shell/desktop/startup.h"

int main(int argc, char** argv) {
  // Before any thread: the service in this process keeps to a few malloc arenas.
  varmello::base::limit_allocator_arenas();
  varmello::shell::install_crash_hook();
  std::signal(SIGPIPE, SIG_IGN);
  return varmello::shell::run_desktop(argc, argv);
}
