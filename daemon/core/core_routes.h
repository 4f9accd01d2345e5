#pragma once
// The routes of the service core: health, diagnostics, crash log, apps manifest, "/ws".

namespace varmello::daemon {

class RouteTable;

void mount_core_routes(RouteTable& table);

}  // namespace varmello::daemon
