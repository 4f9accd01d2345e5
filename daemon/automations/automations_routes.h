#pragma once
// The automation routes: list, create, replace and delete automations, run one by hand, and
// read one automation's newest runs.

namespace varmello::daemon {

class RouteTable;

void mount_automations_routes(RouteTable& table);

}  // namespace varmello::daemon
