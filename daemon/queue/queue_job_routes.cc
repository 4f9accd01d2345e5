/*
 * Serves the queue's workers, jobs, job shards and credits over HTTP. Vault work runs as blocking
 * work on a clone of the vault handle, and the awaited result becomes the reply or the error.
 * Creating a job or changing its status follows a fixed order: read how the job is to be answered,
 * do the vault work, record the audit event, then move the job into the reply. Job lists have two
 * shapes, a whole array or a page with its total, depending on the query.
 */
#include "daemon/queue/queue_routes_internal.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/list_page.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "daemon/queue/queue_workers.h"
#include "queue/shard_executor.h"
#include "vault/queue/credits.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {
namespace {

// The most shards a job made from a folder's files may have: the files are cycled through up to
// the count, one input text each, in memory before the job is stored.
constexpr std::uint32_t kMaxFolderShards = 10'000;

// A page of the job list: each job with its first shards (the rest are read by the job's shard
// pages; `total_shards` counts them all), and no more jobs than fit in about a megabyte, at least
// one: a job of 50,000 inputs answered 23 MB, and nine of them 85 MB.
constexpr std::uint64_t kShardsPerListedJob = 50;
constexpr std::size_t kJobsPageBytes = 1'000'000;

// The window's jobs, held to the page's bytes: the caller goes on from `offset` plus the jobs it
// got, until `total`.
base::Result<ListPage<vault::QueueJobDto>> read_jobs_page(vault::VaultManager& vault,
                                                          PageWindow window) {
  // The shard cap is applied by the vault call, so the sizes measured below are those of jobs
  // already cut to their first shards.
  auto slice =
      TRY(vault::list_queue_jobs_slice(vault, window.offset, window.limit, kShardsPerListedJob));
  // The limit echoed is the window's, even when the byte cap ends the page sooner, so a page
  // shorter than its limit does not mean the list has ended; only the total tells that.
  ListPage<vault::QueueJobDto> page{
      .total = slice.total, .offset = window.offset, .limit = window.limit};
  std::size_t bytes = 0;
  for (auto& job : slice.jobs) {
    // Each job is serialized just to measure it, plus one byte for the comma between items. With
    // jobs of 400,000 bytes the sum after two is 800,002; the third brings it to 1,200,003, so the
    // page closes with two.
    bytes += base::json::to_json(job).size() + 1;
    // The check for an empty page lets a first job through whatever its size. Without it a job
    // over the cap would give an empty page, and a caller that advances by the items it got would
    // never move on.
    if (!page.items.empty() && bytes > kJobsPageBytes) break;
    page.items.push_back(std::move(job));
  }
  return page;
}

}  // namespace

http::HandlerResult queue_workers_handler(AppState& state, http::Request&) {
  co_return http::json_response(co_await gather_queue_workers(state));
}

// Every job, or with `offset` / `limit` one page of them in the same order and the count.
http::HandlerResult queue_jobs_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::optional<PageWindow> window = page_window(*query);
  // No window means that the query had neither parameter; the answer is then the plain array, not
  // a page object.
  if (!window) {
    auto list = [vault = state.vault.clone()]() mutable { return vault::list_queue_jobs(vault); };
    co_return co_await blocking_answer(std::move(list), 500);
  }
  auto read = [vault = state.vault.clone(), window = *window]() mutable {
    return read_jobs_page(vault, window);
  };
  co_return co_await blocking_answer(std::move(read), 500);
}

// One page of a job's shards by index (200 unless `limit` says, at most 1000), with the number of
// its shards; 404 "Queue job not found" for an unknown job.
http::HandlerResult queue_job_shards_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  // Unlike the job list, a query without parameters still gets a page here, never the whole list
  // of shards.
  const PageWindow window =
      page_window(*query).value_or(PageWindow{.offset = 0, .limit = kDefaultListPage});
  // The result has three outcomes: an error when the read fails, an empty optional when the job is
  // unknown, and otherwise the page. Keeping the first two apart is what lets the handler answer
  // 404 for the second alone.
  auto read = [vault = state.vault.clone(), id = param(request, "id"),
               window]() mutable -> base::Result<std::optional<ListPage<vault::QueueShardDto>>> {
    auto slice = TRY(vault::list_queue_job_shards_slice(vault, id, window.offset, window.limit));
    if (!slice) return std::optional<ListPage<vault::QueueShardDto>>{};
    return ListPage<vault::QueueShardDto>{.items = std::move(slice->shards),
                                          .total = slice->total,
                                          .offset = window.offset,
                                          .limit = window.limit};
  };
  auto page = co_await blocking_value(std::move(read), 500);
  if (!page) co_return std::move(page).error();
  if (!*page) co_return http::api_err(404, "Queue job not found");
  co_return http::json_response(**page);
}

http::HandlerResult queue_jobs_create_handler(AppState& state, http::Request& request) {
  // Read before the body and before any vault work, so that a query that cannot be read is refused
  // while no job has been created yet.
  auto answer = job_answer_query(request);
  if (!answer) co_return std::move(answer).error();
  auto body = co_await http::json_body<vault::CreateQueueJobReq>(request);
  if (!body) co_return std::move(body).error();
  vault::CreateQueueJobReq create = std::move(*body);
  // The folder is consulted only when the request brings no inputs of its own; a folder text of
  // nothing but white space counts as none.
  if (create.shard_inputs.empty() && !base::trim_white_space(create.source_folder_uri).empty()) {
    const std::uint32_t limit = create.shard_count == 0 ? 16 : create.shard_count;
    // The source text is copied because the request is still needed afterwards, and the folder
    // walls are worked out here, before the blocking work starts.
    auto resolve = [source = create.source_folder_uri, limit, walls = service_folder_wall(state)] {
      return queue::resolve_queue_source_files(source, limit, walls);
    };
    auto files = co_await blocking_task(std::move(resolve));
    // A folder that cannot be resolved or has no files does not end the request: the job goes on
    // to the vault with no inputs and its shard count as sent. The check for emptiness also keeps
    // the modulo below from dividing by zero.
    if (files && !files->empty()) {
      if (create.shard_count == 0) {
        // With no count asked for, each file found becomes one shard. The size must be read before
        // the next line moves the list away.
        create.shard_count = static_cast<std::uint32_t>(files->size());
        create.shard_inputs = std::move(*files);
      } else {
        // Checked before the reserve, so an excessive count is refused before memory is taken for
        // it. Inputs sent in the request itself do not pass through this check.
        if (create.shard_count > kMaxFolderShards) {
          co_return http::api_err(400, "Túl sok szelet: egy mappából legfeljebb " +
                                           std::to_string(kMaxFolderShards) +
                                           " szelet készülhet (too many shards).");
        }
        create.shard_inputs.reserve(create.shard_count);
        for (std::uint32_t i = 0; i < create.shard_count; ++i) {
          // Files repeat in order when there are fewer of them than shards: 3 files and a count of
          // 7 give files 0, 1, 2, 0, 1, 2, 0. With more files than shards, the surplus is left
          // out.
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
  // Must come before the reply is built, since that moves the job out and its id is read here.
  co_await record_audit_event(state.vault, "queue_job_created", job->id, std::move(details));
  co_return http::json_response(answered_job(std::move(*job), *answer));
}

namespace {

// Shared by pause, resume and retry; an empty status selects the retry call. Both texts are taken
// by value because those handlers return this coroutine without awaiting it: references to their
// temporary strings would dangle by the time it resumes.
http::HandlerResult job_status_change(AppState& state, http::Request& request, std::string status,
                                      std::string action) {
  auto answer = job_answer_query(request);
  if (!answer) co_return std::move(answer).error();
  auto work = [vault = state.vault.clone(), id = param(request, "id"), status]() mutable {
    return status.empty() ? vault::retry_queue_job(vault, id)
                          : vault::set_queue_job_status(vault, id, status);
  };
  auto job = co_await blocking_value(std::move(work), 400);
  if (!job) co_return std::move(job).error();
  // Records the status the returned job has, not the one requested, which for a retry is empty.
  nlohmann::json details = {{"status", job->status}};
  co_await record_audit_event(state.vault, action, job->id, std::move(details));
  co_return http::json_response(answered_job(std::move(*job), *answer));
}

}  // namespace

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
  auto work = [vault = state.vault.clone(), id = param(request, "id")]() mutable {
    return vault::delete_queue_job(vault, id);
  };
  auto removed = co_await blocking_value(std::move(work), 500);
  if (!removed) co_return std::move(removed).error();
  // A false result from the vault is answered as ok false, not as an error status.
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult queue_jobs_clear_completed_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::clear_completed_queue_jobs(vault);
  };
  auto removed = co_await blocking_value(std::move(work), 500);
  if (!removed) co_return std::move(removed).error();
  // Here ok says only that the call succeeded; whether anything was cleared is told by the removed
  // value.
  co_return http::json_text_response(nlohmann::json{{"ok", true}, {"removed", *removed}}.dump());
}

http::HandlerResult queue_credits_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::get_vurad_credit_summary(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

}  // namespace varmello::daemon
