// quendrial: the desktop program. The crash report hook comes first; then "quendrial mcp"
// runs the stdio MCP bridge, which needs no display, and everything else is the shell's
// start-up.

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "base/allocator_arenas.h"
#include "mcp/stdio_bridge_command.h"
#include "shell/crash_report.h"
#include "shell/desktop/startup.h"

int main(int argc, char** argv) {
  // Before any thread: the service in this process keeps to a few malloc arenas.
  varmello::base::limit_allocator_arenas();
  varmello::base::fix_allocator_thresholds();
  varmello::shell::install_crash_hook();
  std::signal(SIGPIPE, SIG_IGN);
  // Before anything of the shell (GTK, the single-instance handover, the service).
  if (argc > 1 && std::string_view(argv[1]) == "mcp") {
    return varmello::mcp::run_bridge_command(std::vector<std::string>(argv + 2, argv + argc));
  }
  return varmello::shell::run_desktop(argc, argv);
}
