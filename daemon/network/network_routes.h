#pragma once
// The network routes: the egress log, the network mode, the compliance report, the registry
// proxy and the web-embed probe.

namespace varmello::daemon {

class RouteTable;

void mount_network_routes(RouteTable& table);

}  // namespace varmello::daemon
