#pragma once
// The cloud model-provider connection route, mounted with the agent routes.

namespace varmello::daemon {

class RouteTable;

void mount_provider_routes(RouteTable& table);

}  // namespace varmello::daemon
