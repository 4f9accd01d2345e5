// Job snapshots in the journal, audit entries and their CSV form, and cloud snapshots.

#include <algorithm>

#include "base/blocking.h"
#include "base/log.h"
#include "transfer/manager_state_internal.h"
#include "transfer/transfer_manager.h"

namespace varmello::transfer {
namespace internal {
namespace {

// Both persist_with_audit and audit_launch_for turn a job's context into launch details here, so
// the entries they write carry the same fields.
core::TransferAuditLaunch audit_launch_of(const JobMetaContext& meta) {
  return core::TransferAuditLaunch{meta.actor_sub, meta.device_name, meta.source_summary,
                                   meta.dest_summary, meta.started_at_ms};
}

// The launch details an audit entry of this job carries, when the job's context is known.
boost::asio::awaitable<std::optional<core::TransferAuditLaunch>> audit_launch_for(
    ManagerState& state, const std::string& job_id) {
  // The permit is held until the return value is built, because `found` points into the shared map
  // and another coroutine could change that map meanwhile.
  base::SemaphorePermit guard = co_await state.meta_lock.lock();
  auto found = state.job_meta.find(job_id);
  // A job with no context is no error: its audit entry is still made, with no launch details.
  if (found == state.job_meta.end()) co_return std::nullopt;
  co_return audit_launch_of(found->second);
}

// The in-memory audit list keeps the newest entries first, up to its cap, and wakes its readers.
boost::asio::awaitable<void> remember_audit_entry(ManagerState& state,
                                                  const core::TransferAuditEntry& entry) {
  {
    base::SemaphorePermit guard = co_await state.audit_lock.lock();
    state.audit_log.push_front(entry);
    // Each call adds one entry, so removing one is enough to hold the cap: a full list grows to
    // the cap plus one, then loses its oldest entry at the back.
    if (state.audit_log.size() > core::kMaxTransferAuditRows) state.audit_log.pop_back();
  }
  // Readers are woken after the entry is in the list and the lock is released, so a woken reader
  // finds the entry and does not have to wait for this coroutine.
  state.audit_appended.notify_all();
}

}  // namespace

// Defined here, used by every operation that writes a job to the journal.
boost::asio::awaitable<base::Result<void>> persist_copy(std::shared_ptr<ManagerState> state,
                                                        JournalCopy copy) {
  // A manager without a journal reports success, so callers such as launch_planned_job carry on as
  // if the job had been recorded.
  if (!state->journal) co_return base::ok();
  JobMetaContext meta;
  {
    // The context is copied out under the lock, which is released before the slow write. A job
    // without a context is written with a default one.
    base::SemaphorePermit guard = co_await state->meta_lock.lock();
    auto found = state->job_meta.find(copy.job.id);
    if (found != state->job_meta.end()) meta = found->second;
  }
  // The lambda holds its own share of the journal, which keeps the database object alive for as
  // long as the blocking write runs.
  std::shared_ptr<JournalDb> journal = state->journal;
  // Named first: g++ 12 destroys a lambda temporary with non-trivial captures twice when it is
  // passed straight into an awaited coroutine.
  auto write = [journal, copy = std::move(copy), meta = std::move(meta)]() -> base::Result<void> {
    // The revision was taken together with the snapshot and goes with it, because writes run
    // outside the locks and two writes of one job need not arrive in the order their snapshots
    // were taken.
    return journal->upsert_job(copy.job, meta, copy.revision);
  };
  base::Result<void> written = co_await base::blocking(std::move(write));
  // The failure is logged here and also returned, so a caller only has to decide what to do about
  // it, as launch_planned_job does when it takes the job back.
  if (!written) base::log_error("transfer journal write failed", {{"error", written.error()}});
  co_return written;
}

// Hands the job row and its audit entry to the journal in one call, then adds the entry to memory.
// The result has two parts: how the write went, and either the entry or the same error.
boost::asio::awaitable<PersistedWithAudit> persist_with_audit(std::shared_ptr<ManagerState> state,
                                                              JournalCopy copy,
                                                              std::optional<std::string> status) {
  JobMetaContext meta;
  std::optional<core::TransferAuditLaunch> launch;
  {
    base::SemaphorePermit guard = co_await state->meta_lock.lock();
    auto found = state->job_meta.find(copy.job.id);
    if (found != state->job_meta.end()) {
      meta = found->second;
      launch = audit_launch_of(meta);
    }
  }
  // The text and the entry must be built before the lambda below moves `copy` away. Without an
  // explicit status the job's own status supplies the text.
  std::string status_text = status ? *status : std::string(core::transfer_text(copy.job.status));
  core::TransferAuditEntry entry =
      core::make_transfer_audit_entry(copy.job, launch, status_text, now_ms());
  base::Result<void> written = base::ok();
  if (std::shared_ptr<JournalDb> journal = state->journal) {
    // `entry` is captured by copy, not moved, because the in-memory list and the result still need
    // it after the write.
    auto write = [journal, copy = std::move(copy), meta = std::move(meta), entry] {
      return journal->upsert_job_with_audit(copy.job, meta, copy.revision, entry);
    };
    written = co_await base::blocking(std::move(write));
    if (!written) base::log_error("transfer journal write failed", {{"error", written.error()}});
  }
  // This step runs with or without a journal and even after a failed write, so readers waiting for
  // audit entries are woken in all these cases.
  co_await remember_audit_entry(*state, entry);
  if (!written) co_return PersistedWithAudit{written, written.error()};
  co_return PersistedWithAudit{base::ok(), entry};
}

// Removes only the journal row; the job in state.jobs and its context are left to the caller. Call
// it while the context is still in job_meta, or the entry has no launch details.
boost::asio::awaitable<base::Result<core::TransferAuditEntry>> delete_with_audit(
    std::shared_ptr<ManagerState> state, core::TransferJob job, std::uint64_t revision,
    std::string status) {
  std::optional<core::TransferAuditLaunch> launch = co_await audit_launch_for(*state, job.id);
  core::TransferAuditEntry entry = core::make_transfer_audit_entry(job, launch, status, now_ms());
  base::Result<void> written = base::ok();
  if (std::shared_ptr<JournalDb> journal = state->journal) {
    auto remove = [journal, job_id = job.id, revision, entry] {
      return journal->delete_job_with_audit(job_id, revision, entry);
    };
    // The entry was built from the caller's job beforehand, so it can still describe the job once
    // the row is gone.
    written = co_await base::blocking(std::move(remove));
    if (!written) base::log_error("transfer journal write failed", {{"error", written.error()}});
  }
  co_await remember_audit_entry(*state, entry);
  if (!written) co_return written.error();
  co_return entry;
}

}  // namespace internal

namespace {

namespace asio = boost::asio;

// Text columns go through this quoting; numbers and the true/false column are written bare.
std::string csv_text(std::string_view value) { return core::quoted_csv_text(value); }

}  // namespace

// Writes the value the caller passes in; it is not looked up in state_->jobs, nor stored there.
asio::awaitable<base::Result<void>> TransferManager::persist_job_snapshot(core::TransferJob job) {
  internal::JournalCopy copy = internal::journal_copy(*state_, job);
  co_return co_await internal::persist_copy(state_, std::move(copy));
}

// Records an event without writing the job row, unlike persist_with_audit. A given status replaces
// the job's own in the entry, while the job itself stays as it is.
asio::awaitable<base::Result<core::TransferAuditEntry>> TransferManager::record_audit_event(
    core::TransferJob job, std::optional<std::string> status) {
  std::optional<core::TransferAuditLaunch> launch =
      co_await internal::audit_launch_for(*state_, job.id);
  std::string status_text = status ? *status : std::string(core::transfer_text(job.status));
  core::TransferAuditEntry entry =
      core::make_transfer_audit_entry(job, launch, status_text, now_ms());
  base::Result<void> written = base::ok();
  if (std::shared_ptr<JournalDb> journal = state_->journal) {
    auto insert = [journal, entry] { return journal->insert_audit(entry); };
    written = co_await base::blocking(std::move(insert));
    if (!written) {
      base::log_error("transfer audit write failed", {{"error", written.error()}});
    }
  }
  co_await internal::remember_audit_entry(*state_, entry);
  if (!written) co_return written.error();
  co_return entry;
}

// A reader takes this number before it lists the log and then passes it to audit_appended, so that
// an entry added between the two steps counts as new.
std::uint64_t TransferManager::audit_epoch() const { return state_->audit_appended.epoch(); }

asio::awaitable<void> TransferManager::audit_appended(std::uint64_t seen) {
  co_await state_->audit_appended.wait(seen);
}

// The journal answers when there is one; the in-memory list serves only a manager without a
// journal.
asio::awaitable<std::vector<core::TransferAuditEntry>> TransferManager::list_audit_log(
    std::uint64_t limit) {
  if (std::shared_ptr<JournalDb> journal = state_->journal) {
    auto list = [journal, limit] { return journal->list_audit(limit); };
    auto rows = co_await base::blocking(std::move(list));
    // A failed read gives an empty list, so the caller cannot tell it from an empty log; only the
    // warning shows the difference.
    if (!rows) {
      base::log_warn("transfer audit list failed", {{"error", rows.error()}});
      co_return std::vector<core::TransferAuditEntry>();
    }
    co_return std::move(*rows);
  }
  // The limit is forced into the range from 1 to the cap, then cut to what exists: a limit of 0
  // with three entries returns one, and with none it returns none.
  std::size_t count = std::clamp<std::uint64_t>(limit, 1, core::kMaxTransferAuditRows);
  base::SemaphorePermit guard = co_await state_->audit_lock.lock();
  std::size_t taken = std::min(count, state_->audit_log.size());
  // The list has its newest entry in front, so counting from the beginning returns the most recent
  // ones.
  co_return std::vector<core::TransferAuditEntry>(state_->audit_log.begin(),
                                                  state_->audit_log.begin() + taken);
}

// Rows follow the order and limit of list_audit_log. When that list is empty, the result is the
// header line alone.
asio::awaitable<std::string> TransferManager::export_audit_csv(std::uint64_t limit) {
  std::vector<core::TransferAuditEntry> entries = co_await list_audit_log(limit);
  std::string csv = core::transfer_audit_csv_header() + "\n";
  auto number = [](std::uint64_t value) { return std::to_string(value); };
  for (const core::TransferAuditEntry& e : entries) {
    // The fields must stay in the order of the columns in transfer_audit_csv_header; a column
    // added in one place needs the same change in the other.
    csv += csv_text(e.id) + "," + csv_text(e.job_id) + "," + csv_text(e.mode) + "," +
           csv_text(e.label) + "," + csv_text(e.actor_sub) + "," + csv_text(e.device_name) + "," +
           csv_text(e.source_summary) + "," + csv_text(e.dest_summary) + "," +
           number(e.total_files) + "," + number(e.completed_files) + "," + number(e.failed_files) +
           "," + number(e.total_bytes) + "," + (e.verified_blake3 ? "true" : "false") + "," +
           csv_text(e.status) + "," + number(e.started_at_ms) + "," + number(e.finished_at_ms) +
           "," + number(e.duration_ms) + "\n";
  }
  co_return csv;
}

asio::awaitable<base::Result<core::TransferJobCloudSnapshot>>
TransferManager::export_cloud_snapshot(std::string job_id) {
  // The read lock is kept while the snapshot is made, since `found` refers to the job inside the
  // map.
  base::RwLockGuard guard = co_await state_->jobs_lock.read();
  auto found = state_->jobs.find(job_id);
  if (found == state_->jobs.end()) co_return base::Error::not_found("Transfer job not found");
  co_return core::make_cloud_snapshot(found->second, now_ms());
}

asio::awaitable<base::Result<core::TransferJob>> TransferManager::restore_cloud_snapshot(
    core::TransferJobCloudSnapshot snapshot) {
  // Restoring an id that is already known returns the present job unchanged and ignores the
  // snapshot's contents.
  if (std::optional<core::TransferJob> existing = co_await get_job(snapshot.id)) {
    co_return std::move(*existing);
  }
  core::TransferJob job = core::job_from_cloud_snapshot(snapshot);
  // A snapshot comes from the profile (another machine's, through the cloud): none of its
  // items may read from or write into the service's own folders once the job is continued.
  const ServiceFolderWall& wall = state_->wall;
  // The lambda borrows `job` and `wall`, which works because this coroutine stays suspended, with
  // its locals alive, until the check has returned.
  auto check = [&job, &wall]() -> base::Result<void> {
    if (job.dest_dir) TRY(wall.check(std::filesystem::path(*job.dest_dir)));
    return wall.check_items(job.items);
  };
  base::Result<void> allowed = co_await base::blocking(std::move(check));
  if (!allowed) co_return allowed.error();
  internal::JournalCopy copy;
  {
    // try_emplace leaves an existing job in place, so the loser of a race returns the winner's job
    // and writes nothing. The journal copy is made under the same lock, so no other change can
    // slip between storing the job and copying it.
    base::RwLockGuard guard = co_await state_->jobs_lock.write();
    // Another restore may have won the race since the check above.
    auto [it, added] = state_->jobs.try_emplace(job.id, job);
    if (!added) co_return it->second;
    copy = internal::journal_copy(*state_, job);
  }
  // The write comes after jobs_lock is released, so a slow disk does not hold up other users of
  // the map. No control is created and no run started: the job is only registered.
  base::Result<void> written = co_await internal::persist_copy(state_, std::move(copy));
  emit_job_updated(job);
  if (!written) co_return written.error();
  co_return job;
}

}  // namespace varmello::transfer
