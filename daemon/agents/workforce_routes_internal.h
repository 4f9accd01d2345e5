#pragma once
// The blueprint and squad routes, mounted with the agent routes.

namespace varmello::daemon {

class RouteTable;

void mount_workforce_routes(RouteTable& table);

}  // namespace varmello::daemon
