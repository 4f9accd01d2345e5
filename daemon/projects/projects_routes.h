#pragma once
// The routes of projects with their folder links and tasks, of tickets and of remote hosts.

namespace varmello::daemon {

class RouteTable;

void mount_projects_routes(RouteTable& table);

}  // namespace varmello::daemon
