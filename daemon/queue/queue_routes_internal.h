#pragma once
// What the job queue's route units share: a path parameter as a string, the job by id, and the
// handlers each unit defines for the route table.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_tree.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/queue/queue_records.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}

// The job by id out of the full list: 404 "Queue job not found" when none has it.
boost::asio::awaitable<std::expected<vault::QueueJobDto, http::Response>> find_queue_job(
    AppState& state, const std::string& id);

// How much of a job an answer carries: `shard_limit` in the query keeps its first shards only
// (`total_shards` still counts them all), for a view that shows a large job's shards a page at a
// time; without it, every shard, as before. A query that cannot be read is refused with 400.
struct JobAnswerQuery {
  std::optional<std::uint64_t> shard_limit;
};
VARMELLO_RECORD(JobAnswerQuery, JDEF(shard_limit));
http::Extracted<JobAnswerQuery> job_answer_query(const http::Request& request);
// The job cut to the query's shards.
vault::QueueJobDto answered_job(vault::QueueJobDto job, const JobAnswerQuery& query);

// Workers, the job list and its changes, credits.
http::HandlerResult queue_workers_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_list_handler(AppState& state, http::Request& request);
http::HandlerResult queue_job_shards_list_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_create_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_pause_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_resume_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_retry_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_delete_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_clear_completed_handler(AppState& state, http::Request& request);
http::HandlerResult queue_credits_handler(AppState& state, http::Request& request);

// A job's run: dispatch to workers, a shard's completion, execution here.
http::HandlerResult queue_jobs_dispatch_handler(AppState& state, http::Request& request);
http::HandlerResult queue_shard_complete_handler(AppState& state, http::Request& request);
http::HandlerResult queue_jobs_execute_handler(AppState& state, http::Request& request);

// The confidential enclaves.
http::HandlerResult queue_enclaves_list_handler(AppState& state, http::Request& request);
http::HandlerResult queue_enclaves_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult queue_enclaves_delete_handler(AppState& state, http::Request& request);
http::HandlerResult queue_enclaves_verify_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
