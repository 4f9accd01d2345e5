#pragma once
// Mounts the roles module's routes: roles and assignments, role history, the remote machine
// update, the host compatibility report and the partner grants.

namespace varmello::daemon {

class RouteTable;

void mount_roles_routes(RouteTable& table);

}  // namespace varmello::daemon
