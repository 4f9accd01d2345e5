#include "daemon/queue/queue_routes.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/list_page.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "daemon/queue/job_execution.h"
#include "daemon/queue/queue_runtime.h"
#include "daemon/queue/queue_workers.h"
#include "queue/shard_executor.h"
#include "vault/queue/credits.h"
#include "vault/queue/enclaves.h"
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

template <class T>
nlohmann::json sorted(const T& record) {
  return nlohmann::json::parse(base::json::to_json(record));
}

std::string path_id(http::Request& request, std::string_view name) {
  return std::string(request.path_param(name));
}

// The job by id out of the full list: 404 "Queue job not found" when none has it.
boost::asio::awaitable<std::expected<vault::QueueJobDto, http::Response>> find_job(
    AppState& state, const std::string& id) {
  auto list = [vault = state.vault.clone()]() mutable { return vault::list_queue_jobs(vault); };
  auto jobs = co_await blocking_value(std::move(list), 500);
  if (!jobs) co_return std::unexpected(std::move(jobs).error());
  auto found =
      std::find_if(jobs->begin(), jobs->end(), [&](const auto& job) { return job.id == id; });
  if (found == jobs->end()) co_return std::unexpected(http::api_err(404, "Queue job not found"));
  co_return std::move(*found);
}

http::HandlerResult queue_workers_handler(AppState& state, http::Request&) {
  co_return http::json_response(co_await gather_queue_workers(state));
}

// Every job, or with `offset` / `limit` one page of them in the same order and the count.
http::HandlerResult queue_jobs_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::optional<PageWindow> window = page_window(*query);
  if (!window) {
    auto list = [vault = state.vault.clone()]() mutable { return vault::list_queue_jobs(vault); };
    co_return co_await blocking_answer(std::move(list), 500);
  }
  auto read = [vault = state.vault.clone(),
               window = *window]() mutable -> base::Result<ListPage<vault::QueueJobDto>> {
    auto slice = TRY(vault::list_queue_jobs_slice(vault, window.offset, window.limit));
    return ListPage<vault::QueueJobDto>{.items = std::move(slice.jobs),
                                        .total = slice.total,
                                        .offset = window.offset,
                                        .limit = window.limit};
  };
  co_return co_await blocking_answer(std::move(read), 500);
}

http::HandlerResult queue_jobs_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::CreateQueueJobReq>(request);
  if (!body) co_return std::move(body).error();
  vault::CreateQueueJobReq create = std::move(*body);
  if (create.shard_inputs.empty() && !base::trim_white_space(create.source_folder_uri).empty()) {
    const std::uint32_t limit = create.shard_count == 0 ? 16 : create.shard_count;
    auto resolve = [source = create.source_folder_uri, limit] {
      return queue::resolve_queue_source_files(source, limit);
    };
    auto files = co_await blocking_task(std::move(resolve));
    if (files && !files->empty()) {
      if (create.shard_count == 0) {
        create.shard_count = static_cast<std::uint32_t>(files->size());
        create.shard_inputs = std::move(*files);
      } else {
        for (std::uint32_t i = 0; i < create.shard_count; ++i) {
          create.shard_inputs.push_back((*files)[i % files->size()]);
        }
      }
    }
  }
  auto work = [vault = state.vault.clone(), create = std::move(create)]() mutable {
    return vault::create_queue_job(vault, std::move(create));
  };
  auto job = co_await blocking_value(std::move(work), 400);
  if (!job) co_return std::move(job).error();
  nlohmann::json details = {{"title", job->title},
                            {"distribution_mode", job->distribution_mode},
                            {"encryption_scheme", job->encryption_scheme},
                            {"total_shards", job->total_shards}};
  co_await record_audit_event(state.vault, "queue_job_created", job->id, std::move(details));
  co_return http::json_response(*job);
}

http::HandlerResult job_status_change(AppState& state, http::Request& request, std::string status,
                                      std::string action) {
  auto work = [vault = state.vault.clone(), id = path_id(request, "id"), status]() mutable {
    return status.empty() ? vault::retry_queue_job(vault, id)
                          : vault::set_queue_job_status(vault, id, status);
  };
  auto job = co_await blocking_value(std::move(work), 400);
  if (!job) co_return std::move(job).error();
  nlohmann::json details = {{"status", job->status}};
  co_await record_audit_event(state.vault, action, job->id, std::move(details));
  co_return http::json_response(*job);
}

http::HandlerResult queue_jobs_pause_handler(AppState& state, http::Request& request) {
  return job_status_change(state, request, "paused", "queue_job_paused");
}
http::HandlerResult queue_jobs_resume_handler(AppState& state, http::Request& request) {
  return job_status_change(state, request, "queued", "queue_job_resumed");
}
http::HandlerResult queue_jobs_retry_handler(AppState& state, http::Request& request) {
  return job_status_change(state, request, "", "queue_job_retried");
}

http::HandlerResult queue_jobs_delete_handler(AppState& state, http::Request& request) {
  auto work = [vault = state.vault.clone(), id = path_id(request, "id")]() mutable {
    return vault::delete_queue_job(vault, id);
  };
  auto removed = co_await blocking_value(std::move(work), 500);
  if (!removed) co_return std::move(removed).error();
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult queue_jobs_clear_completed_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::clear_completed_queue_jobs(vault);
  };
  auto removed = co_await blocking_value(std::move(work), 500);
  if (!removed) co_return std::move(removed).error();
  co_return http::json_text_response(nlohmann::json{{"ok", true}, {"removed", *removed}}.dump());
}

http::HandlerResult queue_credits_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::get_vurad_credit_summary(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult queue_jobs_dispatch_handler(AppState& state, http::Request& request) {
  const auto workers = co_await gather_queue_workers(state);
  auto job = co_await find_job(state, path_id(request, "id"));
  if (!job) co_return std::move(job).error();
  const bool network = job->distribution_mode == "vurad_network";
  std::vector<const QueueWorkerDto*> eligible;
  for (const auto& worker : workers) {
    if (worker.online && (worker.kind == "vurad_community") == network) {
      eligible.push_back(&worker);
    }
  }
  if (eligible.empty()) eligible.push_back(&workers.front());
  std::vector<vault::QueueShardAssignment> assignments;
  for (std::size_t i = 0; i < job->shards.size(); ++i) {
    if (job->shards[i].status == "completed") continue;
    const QueueWorkerDto* worker = eligible[i % eligible.size()];
    assignments.push_back(
        {job->shards[i].id, worker->id, worker->name, worker->kind == "vurad_community"});
  }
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
  co_return http::json_response(*assigned);
}

http::HandlerResult queue_shard_complete_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CompleteShardReq>(request);
  if (!body) co_return std::move(body).error();
  std::string summary = base::trim_white_space(body->result_summary).empty()
                            ? std::string(kCompletedDefaultSummary)
                            : body->result_summary;
  const std::string shard_id = path_id(request, "shard_id");
  auto work = [vault = state.vault.clone(), id = path_id(request, "id"), shard_id,
               summary = std::move(summary), self = body->worker_is_self]() mutable {
    return vault::complete_queue_shard(vault, id, shard_id, summary, self);
  };
  auto job = co_await blocking_value(std::move(work), 400);
  if (!job) co_return std::move(job).error();
  nlohmann::json details = {{"job_id", job->id},
                            {"completed_shards", job->completed_shards},
                            {"total_shards", job->total_shards}};
  co_await record_audit_event(state.vault, "queue_shard_completed", shard_id, std::move(details));
  co_return http::json_response(*job);
}

// The run of a job goes on in the background after the answer; a job already running is not
// started twice.
boost::asio::awaitable<void> run_in_background(AppState state, std::string job_id) {
  auto run = co_await run_queue_job(state, job_id);
  if (!run)
    base::log_warn("queue job run failed",
                   {{"job_id", job_id}, {"error", run.error().to_string()}});
  state.queue->end_run(job_id);
}

}  // namespace

http::HandlerResult execute_queue_job_answer(AppState& state, std::string job_id) {
  auto job = co_await find_job(state, job_id);
  if (!job) co_return std::move(job).error();
  if (!state.queue) co_return http::api_err(500, "Queue runtime is not available");
  if (state.queue->begin_run(job->id)) {
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                          run_in_background(state, job->id), boost::asio::detached);
  }
  nlohmann::json answer{{"executions", nlohmann::json::array()},
                        {"job", sorted(*job)},
                        {"ok", true},
                        {"running", true}};
  co_return http::json_text_response(answer.dump());
}

namespace {

http::HandlerResult queue_jobs_execute_handler(AppState& state, http::Request& request) {
  co_return co_await execute_queue_job_answer(state, path_id(request, "id"));
}

http::HandlerResult queue_enclaves_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::list_confidential_enclaves(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult queue_enclaves_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertConfidentialEnclaveReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [vault = state.vault.clone(), upsert = std::move(*body)]() mutable {
    return vault::upsert_confidential_enclave(vault, std::move(upsert));
  };
  auto enclave = co_await blocking_value(std::move(work), 400);
  if (!enclave) co_return std::move(enclave).error();
  nlohmann::json details = {
      {"name", enclave->name}, {"region", enclave->region}, {"pq_key_id", enclave->pq_key_id}};
  co_await record_audit_event(state.vault, "enclave_upserted", enclave->id, std::move(details));
  co_return http::json_text_response(
      nlohmann::json{{"enclave", sorted(*enclave)}, {"ok", true}}.dump());
}

http::HandlerResult queue_enclaves_delete_handler(AppState& state, http::Request& request) {
  const std::string id = path_id(request, "id");
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_confidential_enclave(vault, id);
  };
  auto removed = co_await blocking_value(std::move(work), 500);
  if (!removed) co_return std::move(removed).error();
  nlohmann::json details = {{"deleted", *removed}};
  co_await record_audit_event(state.vault, "enclave_deleted", id, std::move(details));
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult queue_enclaves_verify_handler(AppState& state, http::Request& request) {
  const std::string id = path_id(request, "id");
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::verify_enclave_pq_roundtrip(vault, id);
  };
  auto verified = co_await blocking_value(std::move(work), 400);
  if (!verified) co_return std::move(verified).error();
  nlohmann::json details = {{"pq_alg", verified->pq_alg},
                            {"pq_key_id", verified->pq_key_id},
                            {"commitment", verified->payload_commitment_hex}};
  co_await record_audit_event(state.vault, "enclave_pq_verified", id, std::move(details));
  co_return http::json_response(*verified);
}

}  // namespace

VARMELLO_START_UP_CODE void mount_queue_routes(RouteTable& table) {
  table
      .get("queue_workers", "/api/queue/workers", queue_workers_handler)
      // The list answers a page ({"items", "total", ...}) only when asked for one.
      .get("queue_jobs_list", "/api/queue/jobs", queue_jobs_list_handler)
      .returns<std::vector<vault::QueueJobDto>>()
      .post("queue_jobs_create", "/api/queue/jobs", queue_jobs_create_handler)
      .returns<vault::QueueJobDto>()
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
