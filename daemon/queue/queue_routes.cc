/*
 * Builds the queue's part of the route table, tying each method and path to a name and to a
 * handler defined in the queue's route units. It runs as one chain on the table, in which
 * `returns` carries no path and so belongs to the route added just before it. Nothing is handled
 * here; requests reach the handlers through the table.
 */
#include "daemon/queue/queue_routes.h"

#include <vector>

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/queue/queue_routes_internal.h"
#include "vault/queue/enclaves.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {
namespace {

// 33,554,432 bytes, about seven times the 4.5 million that 50,000 inputs of 90 bytes take.
constexpr std::size_t kCreateJobBodyLimit = 32u << 20;

}  // namespace

// A new route must not be put between another route and its `returns`, or the type would be
// declared for the wrong one. `body_limit` names its path instead. "clear-completed" stands where
// other paths have `{id}`; no POST route here ends at `{id}`, so the two do not compete.
VARMELLO_START_UP_CODE void mount_queue_routes(RouteTable& table) {
  table
      .get("queue_workers", "/api/queue/workers", queue_workers_handler)
      // The list answers a page ({"items", "total", ...}) only when asked for one; a job's shard
      // pages are its own route.
      .get("queue_jobs_list", "/api/queue/jobs", queue_jobs_list_handler)
      .returns<std::vector<vault::QueueJobDto>>()
      .get("queue_job_shards_list", "/api/queue/jobs/{id}/shards", queue_job_shards_list_handler)
      .post("queue_jobs_create", "/api/queue/jobs", queue_jobs_create_handler)
      .returns<vault::QueueJobDto>()
      // 50,000 inputs of real paths (about 90 bytes each in JSON) and more.
      .body_limit("/api/queue/jobs", kCreateJobBodyLimit)
      .post("queue_jobs_clear_completed", "/api/queue/jobs/clear-completed",
            queue_jobs_clear_completed_handler)
      .post("queue_jobs_pause", "/api/queue/jobs/{id}/pause", queue_jobs_pause_handler)
      .returns<vault::QueueJobDto>()
      .post("queue_jobs_resume", "/api/queue/jobs/{id}/resume", queue_jobs_resume_handler)
      .returns<vault::QueueJobDto>()
      .post("queue_jobs_retry", "/api/queue/jobs/{id}/retry", queue_jobs_retry_handler)
      .returns<vault::QueueJobDto>()
      .del("queue_jobs_delete", "/api/queue/jobs/{id}", queue_jobs_delete_handler)
      .returns<http::OkBody>()
      .post("queue_jobs_dispatch", "/api/queue/jobs/{id}/dispatch", queue_jobs_dispatch_handler)
      .post("queue_jobs_execute", "/api/queue/jobs/{id}/execute", queue_jobs_execute_handler)
      .post("queue_shard_complete", "/api/queue/jobs/{id}/shards/{shard_id}/complete",
            queue_shard_complete_handler)
      .get("queue_credits", "/api/queue/credits", queue_credits_handler)
      .get("queue_enclaves_list", "/api/queue/enclaves", queue_enclaves_list_handler)
      .returns<std::vector<vault::ConfidentialEnclaveDto>>()
      .post("queue_enclaves_upsert", "/api/queue/enclaves", queue_enclaves_upsert_handler)
      .del("queue_enclaves_delete", "/api/queue/enclaves/{id}", queue_enclaves_delete_handler)
      .post("queue_enclaves_verify", "/api/queue/enclaves/{id}/verify",
            queue_enclaves_verify_handler);
}

}  // namespace varmello::daemon
