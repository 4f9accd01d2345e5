// Pause, cancel and delete; continue, resume and restart.

#include <system_error>

#include "base/blocking.h"
#include "base/path_within.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "transfer/item_copy.h"
#include "transfer/manager_state_internal.h"
#include "transfer/planning.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using core::TransferItemStatus;
using core::TransferJobStatus;
using internal::JournalCopy;

// The tests compare this text and the three below it word for word, so a change of wording here
// needs the same change there.
constexpr std::string_view kJobNotFound = "Transfer job not found";
constexpr std::string_view kNotLocalDestination =
    "Az \u00faj c\u00e9l \u00fatvonalnak helyi mapp\u00e1nak kell lennie";
constexpr std::string_view kAlreadyRunning = "A m\u0171velet jelenleg is fut";
// Given when the selection of continue comes out empty: a job whose items are all done or skipped,
// or one whose open items the request leaves out.
constexpr std::string_view kNothingToContinue =
    "Nincs folytathat\u00f3 vagy \u00fajrapr\u00f3b\u00e1lhat\u00f3 f\u00e1jl ebben a "
    "feladatban";

base::Error job_not_found() { return base::Error::not_found(std::string(kJobNotFound)); }
base::Error shutting_down() { return base::Error::conflict(std::string(kShuttingDown)); }

// The two paths that, together with the job's id, lead to an item's resume files. They are copied
// out of the job so that the files can be removed once the job map is no longer locked.
struct ResumeFile {
  std::string source;
  std::string dest;
};

// The items whose resume files cancel and delete remove: every one not done.
std::vector<ResumeFile> unfinished_resume_files(const core::TransferJob& job) {
  std::vector<ResumeFile> files;
  for (const core::TransferItem& item : job.items) {
    // Skipped and failed items count as unfinished too, since an attempt may have left a partial
    // file behind. Items that are done, failed and skipped give two entries.
    if (item.status != TransferItemStatus::done)
      files.push_back({item.source_path, item.dest_path});
  }
  return files;
}

// The parameters are taken by value, so they live in this coroutine's frame. The blocking step
// refers to them there while the coroutine is suspended.
asio::awaitable<void> remove_resume_files(std::string job_id, std::vector<ResumeFile> files) {
  if (files.empty()) co_return;
  co_await base::blocking([&] {
    for (const ResumeFile& file : files) {
      cleanup_resume_artifacts(job_id, fs::path(file.source), fs::path(file.dest));
    }
  });
}

// The item selection of continue; returns how many files it re-queues.
std::size_t select_for_continue(std::vector<core::TransferItem>& items,
                                const core::ContinueTransferRequest& request,
                                std::vector<bool>* counted) {
  // The items are changed in place, so a caller that may still refuse has to pass a copy, as
  // continue_job does. When `counted` is given it gets one flag per item, taken or not, so that
  // counted[i] speaks of items[i].
  std::size_t count = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    core::TransferItem& item = items[i];
    bool take = false;
    switch (item.status) {
      case TransferItemStatus::running:
      case TransferItemStatus::verifying:
      case TransferItemStatus::pending:
        // An item still marked running or verifying is treated like a waiting one. Without
        // include_pending it becomes skipped, and a later continue will not pick it up, because
        // skipped items are left alone below.
        item.status =
            request.include_pending ? TransferItemStatus::pending : TransferItemStatus::skipped;
        take = request.include_pending;
        break;
      case TransferItemStatus::failed:
        if (request.include_failed) {
          item.status = TransferItemStatus::pending;
          // The failed attempt's bytes and error are cleared before the job's totals are worked
          // out again, so a re-queued item does not bring its old progress into them.
          item.bytes_done = 0;
          item.error.reset();
          take = true;
        }
        break;
      case TransferItemStatus::done:
      // Items that are done or skipped keep everything they have and are not counted. A job made
      // up of only these gives 0, which continue_job turns into a refusal.
      case TransferItemStatus::skipped:
        break;
    }
    if (take) ++count;
    // Example: items done, failed and pending with both kinds included return 2 and the flags
    // false, true, true. With only the failed included they return 1 and false, true, false, and
    // the pending item is now skipped.
    if (counted != nullptr) counted->push_back(take);
  }
  return count;
}

// The destination of a re-queued item under a new folder.
std::string moved_destination(const core::TransferJob& job, const core::TransferItem& item,
                              const fs::path& new_dest) {
  // An item below the job's old destination keeps its place relative to it: with the old folder
  // /old and the new one /new, /old/a/b.txt becomes /new/a/b.txt.
  fs::path dest(item.dest_path);
  if (job.dest_dir) {
    if (std::optional<fs::path> rest = path_below(dest, fs::path(*job.dest_dir))) {
      // Joining an empty path would add a trailing separator to the new folder, so an empty rest
      // gives the folder itself.
      return base::path_to_text(rest->empty() ? new_dest : new_dest / *rest);
    }
  }
  // An item outside the old destination, or of a job without one, has no relative place to keep.
  // It goes under the last name of the source summary: with /src/photos as summary,
  // /elsewhere/c.txt becomes /new/photos/c.txt.
  fs::path moved = new_dest;
  if (job.source_summary) {
    fs::path name = fs::path(*job.source_summary).filename();
    // A summary that ends in a separator has an empty last name. No folder is added for it, and
    // the file lands directly in the new destination.
    if (!name.empty()) moved /= name;
  }
  fs::path file = dest.filename();
  if (!file.empty()) moved /= file;
  return base::path_to_text(moved);
}

}  // namespace

// ---- Pause, cancel, delete

asio::awaitable<base::Result<void>> TransferManager::pause(std::string job_id) {
  // The live run is told first and the job is marked second. The control lock is given back before
  // the job map is locked, so this method never holds both.
  internal::ManagerState& state = *state_;
  {
    base::RwLockGuard guard = co_await state.controls_lock.read();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end()) found->second->pause();
  }
  // Stays empty unless the status really changes. An unknown id, a job already paused and a job
  // that has ended therefore write no row, send no event and still return success.
  std::optional<JournalCopy> copy;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found != state.jobs.end() && (found->second.status == TransferJobStatus::queued ||
                                      found->second.status == TransferJobStatus::running)) {
      found->second.status = TransferJobStatus::paused;
      found->second.resumable = true;
      internal::emit_job_updated(state, found->second);
      // Copied while the job map is locked, so that the journal gets one consistent state of the
      // job. The write itself comes after the lock is released and does not hold up other users of
      // the map.
      copy = internal::journal_copy(state, found->second);
    }
  }
  if (!copy) co_return base::ok();
  std::optional<std::string> status = "paused";
  internal::PersistedWithAudit persisted =
      co_await internal::persist_with_audit(state_, std::move(*copy), std::move(status));
  base::Result<void> written = std::move(persisted.written);
  base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
  // A failed write of the job is reported ahead of a failed history row. The job stays paused in
  // memory in both cases; only the caller learns that the record is missing.
  if (!written) co_return written.error();
  if (!audited) co_return audited.error();
  co_return base::ok();
}

// There are two ways to the end. With a registered control the run is only asked to stop and does
// the closing work itself; without one, as for a job loaded from the journal, this method marks
// the job, removes its partial files and writes the record.
asio::awaitable<base::Result<void>> TransferManager::cancel(std::string job_id) {
  internal::ManagerState& state = *state_;
  {
    base::RwLockGuard guard = co_await state.controls_lock.read();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end()) {
      // The run ends the job cancelled and writes it.
      found->second->cancel();
      // Success here means that the request was passed on. The job may still show as running until
      // its run has ended, so a caller that needs the final state has to wait for it.
      co_return base::ok();
    }
  }
  std::optional<JournalCopy> copy;
  std::vector<ResumeFile> files;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found != state.jobs.end()) {
      core::TransferJob& job = found->second;
      // Gathered under the same hold that marks the job cancelled, so the list fits the items as
      // they stood at that moment.
      files = unfinished_resume_files(job);
      job.status = TransferJobStatus::cancelled;
      job.resumable = false;
      job.current_file.reset();
      internal::emit_job_updated(state, job);
      copy = internal::journal_copy(state, job);
    }
  }
  if (!copy) co_return base::ok();
  // Removed after the lock is released: file work runs on the blocking pool.
  co_await remove_resume_files(job_id, std::move(files));
  std::optional<std::string> status = std::nullopt;
  internal::PersistedWithAudit persisted =
      co_await internal::persist_with_audit(state_, std::move(*copy), std::move(status));
  base::Result<void> written = std::move(persisted.written);
  base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
  if (!written) co_return written.error();
  if (!audited) co_return audited.error();
  co_return base::ok();
}

// The run is stopped first and the job leaves the map second, before its files and its journal row
// are removed. From then on a lookup by id no longer finds it, while the moved-out copy still
// supplies the paths and the history row.
asio::awaitable<base::Result<core::TransferAuditEntry>> TransferManager::delete_job(
    std::string job_id) {
  internal::ManagerState& state = *state_;
  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end()) {
      found->second->cancel();
      state.controls.erase(found);
    }
  }
  core::TransferJob job;
  std::uint64_t revision = 0;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    // A second deletion of the same job ends here, before any event or history row.
    if (found == state.jobs.end()) co_return job_not_found();
    job = std::move(found->second);
    state.jobs.erase(found);
    // Drawn while the job map is locked, together with the removal, so the deletion carries a
    // higher number than every revision drawn before it.
    revision = ++state.revision;
  }
  std::vector<ResumeFile> files = unfinished_resume_files(job);
  co_await remove_resume_files(job_id, std::move(files));
  {
    base::SemaphorePermit guard = co_await state.plan_lock.lock();
    state.plan_dirs.erase(job_id);
  }
  // The row goes together with the history row of its deletion.
  base::Result<core::TransferAuditEntry> entry =
      co_await internal::delete_with_audit(state_, std::move(job), revision, "deleted");
  {
    base::SemaphorePermit guard = co_await state.meta_lock.lock();
    state.job_meta.erase(job_id);
  }
  state.events.send(core::JobDeleted{job_id});
  co_return entry;
}

// ---- Continue, resume, restart

asio::awaitable<base::Result<core::TransferJob>> TransferManager::continue_job(
    std::string job_id, core::ContinueTransferRequest request) {
  internal::ManagerState& state = *state_;
  // Checked before anything is changed, so that no new run is begun while the service is stopping.
  if (state.shutting_down.load()) co_return shutting_down();
  std::optional<fs::path> new_dest;
  if (request.new_dest_dir) {
    std::string_view text = base::trim_white_space(*request.new_dest_dir);
    // A text of white space only counts as no new destination, and the items keep the paths they
    // have.
    if (!text.empty()) {
      auto uri = core::VfsUri::parse(text);
      if (!uri) co_return uri.error().to_error();
      new_dest = uri->as_local_path();
      if (!new_dest) co_return base::Error::invalid(std::string(kNotLocalDestination));
    }
  }

  // Shares ownership of the control, so it can still be used further down even if another call has
  // taken it out of the map by then.
  std::shared_ptr<JobControl> live;
  {
    base::RwLockGuard guard = co_await state.controls_lock.read();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end()) live = found->second;
  }
  // A paused run that is still alive can simply go on when the request changes nothing about the
  // job. Failed items have to be re-queued, which the run in place does not do, so asking for them
  // leads to the full path below.
  if (live && !new_dest && !request.conflict_policy && !request.verify_after_copy &&
      !request.include_failed) {
    std::optional<core::TransferJob> job = co_await get_job(job_id);
    if (job && job->status == TransferJobStatus::paused) {
      base::Result<void> resumed = co_await resume(job_id);
      if (!resumed) co_return resumed.error();
      std::optional<core::TransferJob> after = co_await get_job(job_id);
      // No lock is held between the two calls, so the job may have been deleted in between.
      if (!after) co_return job_not_found();
      co_return std::move(*after);
    }
  }

  // The new destination's canonical form, for the wall around the service's own folders.
  fs::path new_dest_canonical;
  if (new_dest) {
    // The job's folder sources: a new destination inside one of them would write the re-queued
    // files over the files of that folder still to be copied or moved (its sources).
    std::vector<fs::path> folder_sources;
    {
      base::SemaphorePermit guard = co_await state.plan_lock.lock();
      auto found = state.plan_dirs.find(job_id);
      // The folders are copied so that the plan lock is free again before the file system is
      // touched.
      if (found != state.plan_dirs.end()) folder_sources = found->second.source_dirs;
    }
    if (std::optional<core::TransferJob> job = co_await get_job(job_id)) {
      if (job->source_summary) folder_sources.emplace_back(*job->source_summary);
    }
    const ServiceFolderWall& wall = state.wall;
    // Runs on the blocking pool because it reads and creates folders. It refers to locals of this
    // coroutine, which stay alive while the coroutine waits for it.
    auto prepare = [&new_dest, &new_dest_canonical, &wall,
                    &folder_sources]() -> base::Result<void> {
      // The wall and the folder sources are both checked before the folder is created, so a
      // refused destination leaves nothing behind on the disk.
      TRY(wall.check(*new_dest));
      fs::path dest_canonical = base::canonical_or_normal(*new_dest);
      for (const fs::path& folder : folder_sources) {
        std::error_code error;
        // The source summary need not name a folder, and a folder may be gone by now. Neither
        // holds files that could be overwritten, so it is passed over.
        if (!fs::is_directory(fs::status(folder, error)) || error) continue;
        if (path_is_within(dest_canonical, canonical_or_norm(folder))) {
          return base::Error::invalid("Cannot copy/move directory '" + base::path_to_text(folder) +
                                      "' into itself or a subdirectory");
        }
      }
      std::error_code ignored;
      fs::create_directories(*new_dest, ignored);  // a failure shows later, in the items
      // Taken again after the creation: folders that did not exist at the first call can be
      // resolved only now.
      new_dest_canonical = base::canonical_or_normal(*new_dest);
      return base::ok();
    };
    base::Result<void> prepared = co_await base::blocking(std::move(prepare));
    if (!prepared) co_return prepared.error();
  }

  // The decision and the change are made under one hold of the job map, so that nothing can
  // change the job between the check and the application; the old run is superseded under it
  // too, before any of its items can be touched again.
  JournalCopy copy;
  std::optional<fs::path> old_dest;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found == state.jobs.end()) co_return job_not_found();
    core::TransferJob& job = found->second;
    if (job.status == TransferJobStatus::running) {
      co_return base::Error::conflict(std::string(kAlreadyRunning));
    }
    // Selection and new paths are worked out on a copy. Each refusal below returns before the copy
    // is put back, so a refused continue leaves the job as it was.
    std::vector<core::TransferItem> items = job.items;
    std::vector<bool> counted;
    if (select_for_continue(items, request, &counted) == 0) {
      co_return base::Error::invalid(std::string(kNothingToContinue));
    }
    if (new_dest) {
      // A new destination that holds the service's folders (the home folder) must not receive
      // an item inside them; checked by path, before the old run is touched.
      const bool holds_walled = state.wall.inside_of(new_dest_canonical);
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Only re-queued items move. A finished item keeps the path at which its copy really lies.
        if (!counted[i]) continue;
        items[i].dest_path = moved_destination(job, items[i], *new_dest);
        if (!holds_walled) continue;
        // The item's own path need not exist yet, so its canonical form is put together from the
        // canonical folder and the part below it.
        std::optional<fs::path> rest = path_below(fs::path(items[i].dest_path), *new_dest);
        fs::path canonical = (rest ? new_dest_canonical / *rest : new_dest_canonical);
        if (state.wall.walls_canonical(canonical.lexically_normal())) {
          co_return service_folder_refusal(fs::path(items[i].dest_path));
        }
      }
    }
    {
      // Only tried, not awaited: resume holds the control lock while it waits for the job map, so
      // waiting for the control lock here, with the job map held, could leave both stuck.
      std::optional<base::RwLockGuard> controls = state.controls_lock.try_write();
      if (controls) {
        auto control = state.controls.find(job_id);
        if (control != state.controls.end()) {
          control->second->supersede();
          state.controls.erase(control);
        }
      } else if (live) {
        // The control map is busy: supersede the control seen above; it is removed below.
        live->supersede();
      }
    }
    if (new_dest) {
      // Has to be read before the next line overwrites it; the planned folders are moved from it
      // further down.
      if (job.dest_dir) old_dest = fs::path(*job.dest_dir);
      job.dest_dir = base::path_to_text(*new_dest);
    }
    job.items = std::move(items);
    if (request.conflict_policy) job.conflict_policy = *request.conflict_policy;
    if (request.verify_after_copy) job.verify_after_copy = *request.verify_after_copy;
    job.pause_reason.reset();
    job.status = TransferJobStatus::queued;
    job.resumable = true;
    recompute_job_aggregates(job, 0, std::nullopt);
    copy = internal::journal_copy(state, job);
  }
  if (new_dest) {
    std::string dest_text = base::path_to_text(*new_dest);
    {
      base::SemaphorePermit guard = co_await state.meta_lock.lock();
      auto found = state.job_meta.find(job_id);
      if (found != state.job_meta.end()) found->second.dest_summary = dest_text;
    }
    if (old_dest) {
      base::SemaphorePermit guard = co_await state.plan_lock.lock();
      auto found = state.plan_dirs.find(job_id);
      if (found != state.plan_dirs.end()) {
        // The planned folders follow the items: /old/a becomes /new/a, and a folder outside the
        // old destination stays as it is.
        for (fs::path& folder : found->second.dest_dirs) {
          if (std::optional<fs::path> rest = path_below(folder, *old_dest)) {
            folder = rest->empty() ? *new_dest : *new_dest / *rest;
          }
        }
      }
    }
  }
  // Copied for the event and the answer before the journal copy is moved away.
  core::TransferJob job = copy.job;
  // The queued state is written before the run starts, so it cannot land on top of a record of the
  // new run. If the write fails the run starts all the same, and the caller gets the error at the
  // end.
  base::Result<void> written = co_await internal::persist_copy(state_, std::move(copy));
  std::shared_ptr<JobControl> control = JobControl::create();
  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    auto found = state.controls.find(job_id);
    // Another call may have registered a control since the old one was removed, or the old one may
    // still be there because the lock was busy. It is superseded, so that only the new control
    // stays in charge.
    if (found != state.controls.end()) found->second->supersede();
    state.controls[job_id] = control;
  }
  emit_job_updated(job);
  internal::mark_rerun(state, job_id);
  co_await start_run(job_id, control);
  if (!written) co_return written.error();
  co_return job;
}

// With a registered control the run in place goes on and the job becomes running. Without one, the
// items cut off are put back, the job is queued and a new run is started.
asio::awaitable<base::Result<void>> TransferManager::resume(std::string job_id) {
  internal::ManagerState& state = *state_;
  if (state.shutting_down.load()) co_return shutting_down();
  {
    // Held until this branch returns, the journal write included, so that no writer can exchange
    // the control meanwhile. The order is the control lock first, then the job map.
    base::RwLockGuard controls = co_await state.controls_lock.read();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end()) {
      found->second->resume();
      std::optional<JournalCopy> copy;
      {
        base::RwLockGuard guard = co_await state.jobs_lock.write();
        auto job = state.jobs.find(job_id);
        // A job that is not paused, such as one already running, is not changed, and nothing is
        // written for it.
        if (job != state.jobs.end() && job->second.status == TransferJobStatus::paused) {
          job->second.status = TransferJobStatus::running;
          job->second.pause_reason.reset();
          internal::emit_job_updated(state, job->second);
          copy = internal::journal_copy(state, job->second);
        }
      }
      if (!copy) co_return base::ok();
      std::optional<std::string> status = "resumed";
      internal::PersistedWithAudit persisted =
          co_await internal::persist_with_audit(state_, std::move(*copy), std::move(status));
      base::Result<void> written = std::move(persisted.written);
      base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
      if (!written) co_return written.error();
      if (!audited) co_return audited.error();
      co_return base::ok();
    }
  }
  JournalCopy copy;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found == state.jobs.end()) co_return job_not_found();
    core::TransferJob& job = found->second;
    for (core::TransferItem& item : job.items) {
      if (item.status == TransferItemStatus::running ||
          item.status == TransferItemStatus::verifying) {
        // No run works on these items any more, and only a waiting status lets the new run take
        // them up.
        item.status = TransferItemStatus::pending;
      }
    }
    job.status = TransferJobStatus::queued;
    job.pause_reason.reset();
    internal::emit_job_updated(state, job);
    copy = internal::journal_copy(state, job);
  }
  std::optional<std::string> status = "resumed";
  internal::PersistedWithAudit persisted =
      co_await internal::persist_with_audit(state_, std::move(copy), std::move(status));
  // Both results are kept until the run has been started: a journal failure is reported but does
  // not hold the job back.
  base::Result<void> written = std::move(persisted.written);
  base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
  std::shared_ptr<JobControl> control = JobControl::create();
  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    auto found = state.controls.find(job_id);
    if (found != state.controls.end()) found->second->supersede();
    state.controls[job_id] = control;
  }
  internal::mark_rerun(state, job_id);
  co_await start_run(job_id, control);
  if (!written) co_return written.error();
  if (!audited) co_return audited.error();
  co_return base::ok();
}

asio::awaitable<base::Result<core::TransferJob>> TransferManager::restart_job(std::string job_id) {
  internal::ManagerState& state = *state_;
  if (state.shutting_down.load()) co_return shutting_down();
  // Asked before a control is registered, so an unknown id leaves no control behind.
  if (!co_await get_job(job_id)) co_return job_not_found();
  std::shared_ptr<JobControl> control = JobControl::create();
  {
    base::RwLockGuard guard = co_await state.controls_lock.write();
    auto found = state.controls.find(job_id);
    // The old run is cancelled and its control replaced under one hold of the lock, so no other
    // call finds the job without a control in between.
    if (found != state.controls.end()) found->second->cancel();
    state.controls[job_id] = control;
  }
  JournalCopy copy;
  std::vector<ResumeFile> files;
  {
    base::RwLockGuard guard = co_await state.jobs_lock.write();
    auto found = state.jobs.find(job_id);
    if (found == state.jobs.end()) {
      // The job map is given up before the control lock is awaited, in keeping with the order in
      // which resume takes the two.
      guard.release();
      // Deleted meanwhile: the control registered above goes with it.
      base::RwLockGuard controls = co_await state.controls_lock.write();
      auto registered = state.controls.find(job_id);
      // Another call may have put its own control in place by now; only the one made here is taken
      // out.
      if (registered != state.controls.end() && registered->second == control) {
        state.controls.erase(registered);
      }
      co_return job_not_found();
    }
    core::TransferJob& job = found->second;
    for (core::TransferItem& item : job.items) {
      // Done items are listed too, unlike for cancel, because a restart copies them again and must
      // not find older partial files.
      files.push_back({item.source_path, item.dest_path});
      item.status = TransferItemStatus::pending;
      item.bytes_done = 0;
      item.error.reset();
      // The hashes describe the copy of the earlier run and would be wrong for an item that waits
      // again.
      item.source_blake3.reset();
      item.dest_blake3.reset();
    }
    job.pause_reason.reset();
    job.status = TransferJobStatus::queued;
    job.resumable = true;
    recompute_job_aggregates(job, 0, std::nullopt);
    copy = internal::journal_copy(state, job);
  }
  // Has to end before the run starts: the new run uses the same names, and its own partial files
  // would be removed, or old ones resumed from.
  co_await remove_resume_files(job_id, std::move(files));
  {
    base::SemaphorePermit guard = co_await state.meta_lock.lock();
    auto found = state.job_meta.find(job_id);
    // The new run is timed from here, so its history row does not count from the first start.
    if (found != state.job_meta.end()) found->second.started_at_ms = now_ms();
  }
  {
    // A restart copies every item again, as the first run did.
    std::lock_guard lock(state.run_marks_mutex);
    state.rerun.erase(job_id);
  }
  core::TransferJob job = copy.job;
  std::optional<std::string> status = "restarted";
  internal::PersistedWithAudit persisted =
      co_await internal::persist_with_audit(state_, std::move(copy), std::move(status));
  base::Result<void> written = std::move(persisted.written);
  base::Result<core::TransferAuditEntry> audited = std::move(persisted.audited);
  emit_job_updated(job);
  co_await start_run(job_id, control);
  if (!written) co_return written.error();
  if (!audited) co_return audited.error();
  co_return job;
}

}  // namespace varmello::transfer
