#pragma once
// The routes of projects with their folder links and tasks, of tickets and of remote hosts.

namespace varmello::daemon {

class RouteTable;

void mount_projects_routes(RouteTable& table);
// The tickets' and the remote hosts' routes (ticket_routes.cc, remote_host_routes.cc), mounted by
// mount_projects_routes.
void mount_ticket_routes(RouteTable& table);
void mount_remote_host_routes(RouteTable& table);

}  // namespace varmello::daemon
