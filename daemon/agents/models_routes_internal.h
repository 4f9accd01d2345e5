#pragma once
// The model catalogue's and the model sandbox's routes, mounted with the agent routes.

namespace varmello::daemon {

class RouteTable;

void mount_models_routes(RouteTable& table);

}  // namespace varmello::daemon
