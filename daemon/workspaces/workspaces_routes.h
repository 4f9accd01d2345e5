#pragma once
// The workspace routes: list, save and delete workspaces, and export one to the marketplace.

namespace varmello::daemon {

class RouteTable;

void mount_workspaces_routes(RouteTable& table);

}  // namespace varmello::daemon
