// Creation of copy and move jobs and their launch.

#include <system_error>

#include "base/blocking.h"
#include "base/ids.h"
#include "base/saturating.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "transfer/manager_state_internal.h"
#include "transfer/planning.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The local path of a location text, or the refusal `not_local`.
base::Result<fs::path> local_location(std::string_view text, std::string_view not_local) {
  // There are two ways to fail: a text that does not parse keeps the parser's own error, while one
  // that parses but has no local path gets the caller's `not_local` message.
  auto uri = core::VfsUri::parse(text);
  if (!uri) return uri.error().to_error();
  std::optional<fs::path> path = uri->as_local_path();
  if (!path) return base::Error::invalid(std::string(not_local));
  return std::move(*path);
}

// start_pair_job takes no options from its caller, so every pair job runs with this fixed set.
core::TransferOptions pair_job_options() {
  core::TransferOptions options;
  options.concurrency.reset();
  options.max_retries = 1;
  options.stop_on_error = false;
  options.preserve_timestamps = true;
  options.skip_hidden_system = false;
  options.bandwidth_limit_mbps = 0;
  options.sync_state_to_cloud = false;
  return options;
}

// Folders are created right here and yield no item; everything else becomes one item. A folder, a
// 10-byte file and a missing path give two items, of 10 and 0 bytes.
std::vector<core::TransferItem> pair_items(const std::vector<TransferPair>& pairs) {
  std::vector<core::TransferItem> items;
  for (const auto& [source, dest] : pairs) {
    std::error_code error;
    // This overload reports failure through `error` instead of throwing. It follows symbolic
    // links, so a link to a folder is treated as a folder.
    fs::file_status status = fs::status(fs::path(source), error);
    std::uint64_t size = 0;
    if (!error && fs::is_directory(status)) {
      std::error_code ignored;
      // A folder that cannot be created does not stop the planning, and its error is dropped here.
      fs::create_directories(fs::path(dest), ignored);
      continue;
    }
    if (!error && fs::exists(status)) {
      std::uintmax_t found = fs::file_size(fs::path(source), error);
      // On failure file_size returns the largest possible value, which would swamp the job's byte
      // total, so 0 is used instead.
      size = error ? 0 : found;
    }
    // A source that is missing or unreadable still becomes an item, so it is counted in the job
    // and not silently left out.
    items.push_back(core::TransferItem{
        .id = base::new_uuid_v4(),
        .source_path = source,
        .dest_path = dest,
        .total_bytes = size,
    });
  }
  return items;
}

}  // namespace

asio::awaitable<base::Result<core::TransferJob>> TransferManager::start_job_with_context(
    core::CreateTransferRequest request, std::optional<std::string> label,
    std::optional<std::string> actor, std::optional<std::string> device_name) {
  // Location texts are parsed before any planning, so a bad one ends the call before the disk is
  // scanned or a job exists.
  CO_TRY_ASSIGN(
      fs::path dest,
      local_location(request.dest_dir, "Destination must currently be a local:// directory"));
  std::vector<fs::path> sources;
  for (const std::string& text : request.sources) {
    CO_TRY_ASSIGN(fs::path source,
                  local_location(text, "Source must currently be a local:// path"));
    sources.push_back(std::move(source));
  }
  // Only the first source is named in the summary, however many there are; with no sources it is
  // empty.
  std::string source_summary = sources.empty() ? "" : base::path_to_text(sources.front());
  std::string dest_summary = base::path_to_text(dest);
  const ServiceFolderWall& wall = state_->wall;
  // The variable needs a value before the try block, since it is assigned inside and read after
  // it. This placeholder is replaced as soon as planning returns.
  base::Result<TransferPlan> plan = base::Error::internal("planning did not run");
  // The lambda borrows the locals of this coroutine, which stays suspended until the planning is
  // over.
  auto plan_job = [&]() -> base::Result<TransferPlan> {
    // Neither the destination nor a source may be the service's own files; a folder that
    // holds them is planned without them.
    TRY(wall.check(dest));
    for (const fs::path& source : sources) TRY(wall.check(source));
    TransferPlan planned =
        TRY(expand_transfer_plan(sources, dest, request.target_name, request.options, wall));
    // A destination that holds the service's folders (the home folder) must not receive a
    // source's folder of the same name over them.
    TRY(wall.check_destinations(planned.items));
    return planned;
  };
  try {
    plan = co_await base::blocking(std::move(plan_job));
  } catch (const std::exception& error) {
    // Refusals come back inside `plan`; this branch is for exceptions thrown while planning, which
    // become an ordinary error for the caller.
    co_return base::Error::internal(error.what());
  }
  if (!plan) co_return plan.error();
  PlannedJob planned{
      .items = std::move(plan->items),
      .plan_dirs = std::move(plan->dirs),
      .options = request.options,
      .mode = request.mode,
      .verify_after_copy = request.verify_after_copy,
      .conflict_policy = request.conflict_policy,
      .label = std::move(label),
      .source_summary = std::move(source_summary),
      .dest_summary = std::move(dest_summary),
      .actor = std::move(actor),
      .device_name = std::move(device_name),
  };
  base::Result<core::TransferJob> job = co_await launch_planned_job(std::move(planned));
  co_return job;
}

asio::awaitable<base::Result<core::TransferJob>> TransferManager::start_pair_job(
    std::vector<TransferPair> pairs, core::TransferMode mode, bool verify_after_copy,
    core::ConflictPolicy conflict_policy, std::optional<std::string> label,
    std::string source_summary, std::string dest_summary, std::optional<std::string> actor,
    std::optional<std::string> device_name) {
  // Only an empty list is refused. Pairs that are all folders pass, and give a job with no items.
  if (pairs.empty()) co_return base::Error::invalid("No transfer pairs supplied");
  const ServiceFolderWall& wall = state_->wall;
  auto plan_pairs = [&pairs, &wall]() -> base::Result<std::vector<core::TransferItem>> {
    // No pair may read from or write into the service's own folders.
    for (const auto& [source, dest] : pairs) {
      // Every pair is checked before pair_items runs, because pair_items already creates folders:
      // one refused pair at the end of the list must leave no folder from the earlier ones.
      TRY(wall.check(fs::path(source)));
      TRY(wall.check(fs::path(dest)));
    }
    return pair_items(pairs);
  };
  base::Result<std::vector<core::TransferItem>> planned_items =
      base::Error::internal("planning did not run");
  try {
    planned_items = co_await base::blocking(std::move(plan_pairs));
  } catch (const std::exception& error) {
    co_return base::Error::internal(error.what());
  }
  if (!planned_items) co_return planned_items.error();
  std::vector<core::TransferItem> items = std::move(*planned_items);
  // plan_dirs stays empty because pair_items has already dealt with the folders.
  PlannedJob planned{
      .items = std::move(items),
      .plan_dirs = {},
      .options = pair_job_options(),
      .mode = mode,
      .verify_after_copy = verify_after_copy,
      .conflict_policy = conflict_policy,
      .label = std::move(label),
      .source_summary = std::move(source_summary),
      .dest_summary = std::move(dest_summary),
      .actor = std::move(actor),
      .device_name = std::move(device_name),
  };
  base::Result<core::TransferJob> job = co_await launch_planned_job(std::move(planned));
  co_return job;
}

// Both ways of starting a job end here. The job is registered in memory, written to the journal,
// announced and then run, in that order.
asio::awaitable<base::Result<core::TransferJob>> TransferManager::launch_planned_job(
    PlannedJob planned) {
  internal::ManagerState& state = *state_;
  // The check comes before anything is registered, so a refusal during shutdown leaves nothing to
  // undo.
  if (state.shutting_down.load()) {
    co_return base::Error::conflict(std::string(kShuttingDown));
  }
  std::uint64_t created = now_ms();
  // Initializers run in the order written, so both file counts are read before `items` is moved
  // out. The two summaries are copied here because the context below still needs them.
  core::TransferJob job{
      .id = base::new_uuid_v4(),
      .mode = planned.mode,
      .verify_after_copy = planned.verify_after_copy,
      .conflict_policy = planned.conflict_policy,
      .status = core::TransferJobStatus::queued,
      .total_files = planned.items.size(),
      .pending_files = planned.items.size(),
      .created_at_ms = created,
      .resumable = true,
      .label = std::move(planned.label),
      .dest_dir = planned.dest_summary,
      .source_summary = planned.source_summary,
      .options = std::move(planned.options),
      .items_truncated = false,
      .items = std::move(planned.items),
  };
  for (const core::TransferItem& item : job.items) {
    // The sum stops at the largest value instead of wrapping round to a small one.
    base::saturating_accumulate(job.total_bytes, item.total_bytes);
  }
  // The context shares the job's creation time, and a missing actor or device gets a fixed local
  // name.
  JobMetaContext meta{
      .actor_sub = planned.actor.value_or("local"),
      .device_name = planned.device_name.value_or("local-node"),
      .source_summary = std::move(planned.source_summary),
      .dest_summary = std::move(planned.dest_summary),
      .started_at_ms = created,
  };
  {
    // The context goes in first because persist_copy looks it up by job id. Each lock is released
    // before the next is taken, so no two are held at once here.
    base::SemaphorePermit guard = co_await state.meta_lock.lock();
    state.job_meta[job.id] = meta;
  }
  std::shared_ptr<JobControl> control = JobControl::create();
  {
    base::SemaphorePermit guard = co_await state.plan_lock.lock();
    state.plan_dirs[job.id] = std::move(planned.plan_dirs);
  }
  internal::JournalCopy copy;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    state.jobs[job.id] = job;
    // Storing the job and copying it for the journal happen under one lock, so the copy matches
    // what other users of the map see.
    copy = internal::journal_copy(state, job);
  }
  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    // The job is already visible at this point, so its control is registered before the slow
    // write; an operation that arrives during the write can then find it.
    state.controls[job.id] = control;
  }
  // The record must exist before the run starts, so that a crash during copying leaves a row for
  // the next start to find.
  base::Result<void> written = co_await internal::persist_copy(state_, std::move(copy));
  if (!written) {
    // A job the journal cannot hold would be lost by a crash: it is taken back unstarted.
    {
      // All four maps are cleared, in the reverse order of registration. An entry left behind
      // would belong to a job that never runs.
      base::RwLockGuard guard = co_await state.controls_lock.write();
      state.controls.erase(job.id);
    }
    {
      base::RwLockGuard guard = co_await state.jobs_lock.write();
      state.jobs.erase(job.id);
    }
    {
      base::SemaphorePermit guard = co_await state.plan_lock.lock();
      state.plan_dirs.erase(job.id);
    }
    {
      base::SemaphorePermit guard = co_await state.meta_lock.lock();
      state.job_meta.erase(job.id);
    }
    co_return base::Error::io("The transfer job could not be recorded in the journal")
        .with_cause(written.error());
  }
  // The job is announced only after the write succeeded, so listeners do not hear from here of a
  // job that was taken back.
  emit_job_updated(job);
  co_await start_run(job.id, control);
  // This is the local copy made before the run, so its status is still queued; callers follow
  // progress through the manager by job id.
  co_return job;
}

}  // namespace varmello::transfer
