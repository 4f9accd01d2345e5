/*
 * Hands a job's shards out to workers, books a finished shard and starts a job's run, answering
 * each time with the job as JSON. The handlers that take a request read its query first, so one
 * that cannot be read is refused before anything changes. Store changes go through
 * `blocking_value` on a clone of the vault, and dispatch and completion write an audit entry
 * before they answer. A run is claimed with `begin_run` on the shared `state.queue` and given back
 * with `end_run` once the background coroutine is through.
 */
#include "daemon/queue/queue_routes_internal.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "daemon/queue/job_execution.h"
#include "daemon/queue/queue_routes.h"
#include "daemon/queue/queue_runtime.h"
#include "daemon/queue/queue_workers.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {
namespace {

constexpr std::string_view kCompletedDefaultSummary =
    "Feldolgozva és BLAKE3 integritással igazolva";

struct CompleteShardReq {
  std::string result_summary;
  bool worker_is_self = false;
};
VARMELLO_RECORD(CompleteShardReq, JDEF(result_summary), JDEF(worker_is_self));

// The run of a job goes on in the background after the answer; a job already running is not
// started twice.
boost::asio::awaitable<void> run_in_background(AppState state, std::string job_id) {
  auto run = co_await run_queue_job(state, job_id);
  if (!run)
    base::log_warn("queue job run failed",
                   {{"job_id", job_id}, {"error", run.error().to_string()}});
  // Reached after a failed run as well as a finished one; without it the job would stay claimed
  // and `begin_run` would go on refusing a new start.
  state.queue->end_run(job_id);
}

}  // namespace

http::HandlerResult queue_jobs_dispatch_handler(AppState& state, http::Request& request) {
  auto answer = job_answer_query(request);
  if (!answer) co_return std::move(answer).error();
  const auto workers = co_await gather_queue_workers(state);
  auto job = co_await find_queue_job(state, param(request, "id"));
  if (!job) co_return std::move(job).error();
  const bool network = job->distribution_mode == "vurad_network";
  // Points into `workers`, which is const and lives in this coroutine's frame, so the pointers
  // hold across the awaits below.
  std::vector<const QueueWorkerDto*> eligible;
  for (const auto& worker : workers) {
    // A job in mode "vurad_network" takes only "vurad_community" workers, a job in another mode
    // only the rest.
    if (worker.online && (worker.kind == "vurad_community") == network) {
      eligible.push_back(&worker);
    }
  }
  // With no online worker of the right kind, the first one gathered takes every open shard,
  // whatever its kind or state. The list must not stay empty, since its size is the divisor below.
  if (eligible.empty()) eligible.push_back(&workers.front());
  std::vector<vault::QueueShardAssignment> assignments;
  for (std::size_t i = 0; i < job->shards.size(); ++i) {
    if (job->shards[i].status == "completed") continue;
    // The turn goes by the shard's place in the job, not by how many were assigned. With two
    // workers and shard 1 of four completed, shards 0 and 2 go to the first worker and shard 3 to
    // the second.
    const QueueWorkerDto* worker = eligible[i % eligible.size()];
    assignments.push_back(
        {job->shards[i].id, worker->id, worker->name, worker->kind == "vurad_community"});
  }
  // Counted before the list is moved into the work below.
  const std::size_t count = assignments.size();
  auto work = [vault = state.vault.clone(), id = job->id,
               assignments = std::move(assignments)]() mutable {
    return vault::assign_queue_shards(vault, id, assignments);
  };
  auto assigned = co_await blocking_value(std::move(work), 400);
  if (!assigned) co_return std::move(assigned).error();
  nlohmann::json details = {{"assigned_shards", count}};
  co_await record_audit_event(state.vault, "queue_job_dispatched", assigned->id,
                              std::move(details));
  co_return http::json_response(answered_job(std::move(*assigned), *answer));
}

http::HandlerResult queue_shard_complete_handler(AppState& state, http::Request& request) {
  auto answer = job_answer_query(request);
  if (!answer) co_return std::move(answer).error();
  auto body = co_await http::json_body<CompleteShardReq>(request);
  if (!body) co_return std::move(body).error();
  // Only the test for blankness trims: "   " gives the default text, while " ok " is stored with
  // its spaces.
  std::string summary = base::trim_white_space(body->result_summary).empty()
                            ? std::string(kCompletedDefaultSummary)
                            : body->result_summary;
  const std::string shard_id = param(request, "shard_id");
  auto work = [vault = state.vault.clone(), id = param(request, "id"), shard_id,
               summary = std::move(summary), self = body->worker_is_self]() mutable {
    return vault::complete_queue_shard(vault, id, shard_id, summary, self);
  };
  auto job = co_await blocking_value(std::move(work), 400);
  if (!job) co_return std::move(job).error();
  // Read out of the job before it is moved into the answer.
  nlohmann::json details = {{"job_id", job->id},
                            {"completed_shards", job->completed_shards},
                            {"total_shards", job->total_shards}};
  co_await record_audit_event(state.vault, "queue_shard_completed", shard_id, std::move(details));
  co_return http::json_response(answered_job(std::move(*job), *answer));
}

namespace {

// The job's run started (unless it runs already) and the answer, the job cut to `query`.
http::HandlerResult start_queue_job_run(AppState& state, std::string job_id, JobAnswerQuery query) {
  // Looked up before the run is claimed, so an unknown id answers 404 and leaves no claim behind.
  auto job = co_await find_queue_job(state, job_id);
  if (!job) co_return std::move(job).error();
  if (!state.queue) co_return http::api_err(500, "Queue runtime is not available");
  // Only the caller that wins the claim spawns the run; a second request meanwhile gets the same
  // answer without starting another. The coroutine holds its own state and id, as it outlives this
  // request.
  if (state.queue->begin_run(job->id)) {
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                          run_in_background(state, job->id), boost::asio::detached);
  }
  // The job was read before the run began, so its status can lag behind "running", and
  // "executions" is empty because nothing is waited for.
  nlohmann::json answer{{"executions", nlohmann::json::array()},
                        {"job", base::json::record_tree(answered_job(std::move(*job), query))},
                        {"ok", true},
                        {"running", true}};
  co_return http::json_text_response(answer.dump());
}

}  // namespace

http::HandlerResult execute_queue_job_answer(AppState& state, std::string job_id) {
  co_return co_await start_queue_job_run(state, std::move(job_id), JobAnswerQuery{});
}

http::HandlerResult queue_jobs_execute_handler(AppState& state, http::Request& request) {
  auto answer = job_answer_query(request);
  if (!answer) co_return std::move(answer).error();
  co_return co_await start_queue_job_run(state, param(request, "id"), std::move(*answer));
}

}  // namespace varmello::daemon
