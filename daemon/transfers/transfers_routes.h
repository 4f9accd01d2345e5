#pragma once
// The transfer routes: jobs and their control, items and failures, the transfer audit log, the
// smart-copy plan, presets and inboxes, the per-module intent inbox, and the backups of
// transfer state in the profile and the cloud.

namespace varmello::daemon {

class RouteTable;

void mount_transfers_routes(RouteTable& table);

}  // namespace varmello::daemon
