#pragma once
// The routes of the agent registry, the agent sessions (dispatch and task ingestion), the model
// catalogue with its pull, and the model sandbox policy.

namespace varmello::daemon {

class RouteTable;

void mount_agents_routes(RouteTable& table);

}  // namespace varmello::daemon
