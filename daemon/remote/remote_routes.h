#pragma once
// The remote-access routes under "/api/remote/": the device list, share codes and invitations
// with the host's approval, joining, displays, single frames, the display wall, input and
// clipboard push, and the permission request. A target is this machine ("self", "local",
// "self_host", empty, or its own node id) or another machine reached through the peer node.

namespace varmello::daemon {

class RouteTable;

void mount_remote_routes(RouteTable& table);

}  // namespace varmello::daemon
