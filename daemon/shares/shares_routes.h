#pragma once
// The share-link routes, the public download page "/s/{slug}" (outside the token check) and
// the Git history of one file.

namespace varmello::daemon {

class RouteTable;

void mount_shares_routes(RouteTable& table);

}  // namespace varmello::daemon
