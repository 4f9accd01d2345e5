#pragma once
// The routes of the cloud account: sign-in, session, quota, call servers, remote commands.

namespace varmello::daemon {

class RouteTable;

void mount_account_routes(RouteTable& table);

}  // namespace varmello::daemon
