#pragma once
// The routes of the profile document, the accounts of this machine, export and import, the
// history, the terms acceptance and the cloud push and pull.

namespace varmello::daemon {

class RouteTable;

void mount_profiles_routes(RouteTable& table);

}  // namespace varmello::daemon
