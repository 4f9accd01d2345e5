#pragma once
// The discover and machine-scan routes, mounted with the agent routes.

namespace varmello::daemon {

class RouteTable;

void mount_discovery_routes(RouteTable& table);

}  // namespace varmello::daemon
