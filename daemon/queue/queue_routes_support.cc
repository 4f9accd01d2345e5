/*
 * Finds one job for the route handlers and cuts it to the number of shards that a request's query
 * asks for.
 */
#include "daemon/queue/queue_routes_internal.h"

#include <algorithm>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {

// The job by id out of the full list: 404 "Queue job not found" when none has it.
boost::asio::awaitable<std::expected<vault::QueueJobDto, http::Response>> find_queue_job(
    AppState& state, const std::string& id) {
  // The work owns its clone of the vault, so it does not reach into `state` while it runs.
  auto list = [vault = state.vault.clone()]() mutable { return vault::list_queue_jobs(vault); };
  auto jobs = co_await blocking_value(std::move(list), 500);
  if (!jobs) co_return std::unexpected(std::move(jobs).error());
  auto found =
      std::find_if(jobs->begin(), jobs->end(), [&](const auto& job) { return job.id == id; });
  if (found == jobs->end()) co_return std::unexpected(http::api_err(404, "Queue job not found"));
  co_return std::move(*found);
}

http::Extracted<JobAnswerQuery> job_answer_query(const http::Request& request) {
  return http::query<JobAnswerQuery>(request);
}

vault::QueueJobDto answered_job(vault::QueueJobDto job, const JobAnswerQuery& query) {
  // Only ever shortens, since a larger `resize` would append blank shards: of 100 shards, a limit
  // of 20 keeps 20, 500 keeps all 100 and 0 keeps none.
  if (query.shard_limit && job.shards.size() > *query.shard_limit) {
    job.shards.resize(static_cast<std::size_t>(*query.shard_limit));
  }
  return job;
}

}  // namespace varmello::daemon
