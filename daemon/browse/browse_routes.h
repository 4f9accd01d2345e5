#pragma once
// The file browser's routes: quick places, transfer estimate, search and saving a file.

namespace varmello::daemon {

class RouteTable;

void mount_browse_routes(RouteTable& table);

}  // namespace varmello::daemon
