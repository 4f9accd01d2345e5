#pragma once
// The routes of the updater.

#include "daemon/core/background_loops.h"

namespace varmello::daemon {

class RouteTable;

void mount_updates_routes(RouteTable& table);
// The automatic check loop (auto_update_loop.cc); not started when the service runs isolated.
BackgroundLoop auto_update_loop();

}  // namespace varmello::daemon
