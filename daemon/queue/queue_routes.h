#pragma once
// The job queue's routes under "/api/queue/": workers, jobs (list, create, pause, resume,
// retry, delete, clear finished, dispatch, shard completion, execution in the background),
// credits and confidential enclaves.

#include <string>

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
class RouteTable;

// The execution of a job as the execute route answers it: the job's run starts in the
// background (unless it is already running) and the answer carries the job as it is now.
http::HandlerResult execute_queue_job_answer(AppState& state, std::string job_id);

void mount_queue_routes(RouteTable& table);

}  // namespace varmello::daemon
