#pragma once
// The job queue's routes under "/api/queue/": workers, jobs (list, create, pause, resume,
// retry, delete, clear finished, dispatch, shard completion, execution in the background),
// credits and confidential enclaves.

namespace varmello::daemon {

class RouteTable;

void mount_queue_routes(RouteTable& table);

}  // namespace varmello::daemon
