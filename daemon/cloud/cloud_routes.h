#pragma once
// The routes of the connections to cloud and file-transfer storage.

namespace varmello::daemon {

class RouteTable;

void mount_cloud_routes(RouteTable& table);

}  // namespace varmello::daemon
