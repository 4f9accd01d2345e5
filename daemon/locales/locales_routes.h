#pragma once
// The custom locale routes: list, save and delete catalogues.

namespace varmello::daemon {

class RouteTable;

void mount_locales_routes(RouteTable& table);

}  // namespace varmello::daemon
