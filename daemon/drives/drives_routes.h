#pragma once
// The drive, catalog, volume, device and cloud-inventory routes.

namespace varmello::daemon {

class RouteTable;

void mount_drives_routes(RouteTable& table);

}  // namespace varmello::daemon
