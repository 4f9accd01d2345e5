/*
 * Builds a manager with a journal or purely in memory, and answers job reads, planning calls and
 * run launches on it. A TransferManager holds nothing but a shared pointer to one ManagerState, so
 * copies of the handle see the same jobs, marks and gates. Job reads take jobs_lock for reading
 * and hand out copies, so a caller never holds a reference into the map. Planning goes to the
 * blocking pool and uses no manager state. start_run spawns run_job with a copy of the handle,
 * which keeps the state alive for as long as the run lasts.
 */
#include "transfer/transfer_manager.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <limits>

#include "base/blocking.h"
#include "base/clock.h"
#include "base/log.h"
#include "core/transfer_preflight.h"
#include "transfer/journal_recovery.h"
#include "transfer/manager_state_internal.h"

namespace varmello::transfer {
namespace internal {

// An average since the run started, not a momentary rate, so a stalled run sinks slowly instead of
// dropping to 0 at once.
std::uint64_t RunState::speed_bps() const {
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The floor of 0.05 s prevents a division by zero and absurd figures at the start: 1,000,000
  // bytes after 10 ms read as 20,000,000 per second, not 100,000,000.
  double speed = static_cast<double>(bytes_copied.load()) / std::max(seconds, 0.05);
  if (!(speed > 0)) return 0;
  // Casting a double outside the integer's range is undefined, so it is capped first. The limit
  // itself rounds up to 2^64 as a double, hence >= and not >.
  if (speed >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(speed);
}

void emit_job_updated(ManagerState& state, const core::TransferJob& job) {
  state.events.send(core::JobUpdated{core::compact_job_for_wire(job, core::kWireItemLimit)});
}

bool is_rerun(ManagerState& state, const std::string& job_id) {
  std::lock_guard lock(state.run_marks_mutex);
  return state.rerun.contains(job_id);
}

void mark_rerun(ManagerState& state, const std::string& job_id) {
  std::lock_guard lock(state.run_marks_mutex);
  state.rerun.insert(job_id);
}

// Claims the current window: callers racing on one stamp read the same last value, and the
// exchange lets a single one of them replace it. With an interval of 250 and a stamp of 1000, a
// call at 1249 gets false; one at 1250 gets true and moves the stamp to 1250.
bool take_throttle_window(std::atomic<std::uint64_t>& stamp, std::uint64_t interval_ms) {
  std::uint64_t now = now_ms();
  std::uint64_t last = stamp.load();
  // A clock that was set back counts as no time passed; the unsigned difference would otherwise
  // wrap to a huge number and open the window.
  std::uint64_t elapsed = now > last ? now - last : 0;
  return elapsed >= interval_ms && stamp.compare_exchange_strong(last, now);
}

}  // namespace internal

namespace {

namespace asio = boost::asio;

std::vector<core::TransferJob> sorted_newest_first(std::vector<core::TransferJob> jobs) {
  // Stable, so jobs created in the same millisecond keep the order in which they came from the
  // map.
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const auto& a, const auto& b) { return a.created_at_ms > b.created_at_ms; });
  return jobs;
}

}  // namespace

std::uint64_t now_ms() { return base::unix_ms(); }

std::string journal_failure_pause_reason(const base::Error& failure) {
  return "A feladatnapl\u00f3 nem \u00edrhat\u00f3 (" + failure.to_string() +
         "). A feladat sz\u00fcnetel: ellen\u0151rizd a t\u00e1rhelyet, majd kattints a "
         "Folytat\u00e1sra!";
}

TransferManager::TransferManager(std::shared_ptr<internal::ManagerState> state)
    : state_(std::move(state)) {}

base::Result<TransferManager> TransferManager::open(const std::filesystem::path& journal_dir) {
  OpenedJournal opened = TRY(open_journal_recovering(journal_dir));
  auto state = std::make_shared<internal::ManagerState>();
  state->journal_recovery = std::move(opened.recovery);
  // No lock is needed while filling the state, because nobody else can reach it before the handle
  // is returned.
  for (ReloadedJob& reloaded : opened.unfinished) {
    // Copied out first: the job is moved into the map below, and its id is still needed as the
    // key.
    std::string id = reloaded.job.id;
    if (reloaded.interrupted) state->interrupted.insert(id);
    // Whatever its status, the job ran before: its items may be in place already.
    state->rerun.insert(id);
    state->job_meta[id] = std::move(reloaded.meta);
    state->jobs[id] = std::move(reloaded.job);
  }
  state->journal = std::move(opened.journal);
  return TransferManager(std::move(state));
}

TransferManager TransferManager::create_in_memory() {
  return TransferManager(std::make_shared<internal::ManagerState>());
}

TransferManager TransferManager::create_in_memory_after(const base::Error& journal_failure) {
  auto state = std::make_shared<internal::ManagerState>();
  // Only the text is kept. The journal pointer stays null, so has_journal() is false here too.
  state->journal_unavailable = journal_failure.to_string();
  return TransferManager(std::move(state));
}

const JournalRecovery* TransferManager::journal_recovery() const {
  // Points into the shared state, so the result is valid only while some handle keeps that state
  // alive.
  return state_->journal_recovery ? &*state_->journal_recovery : nullptr;
}

const std::string& TransferManager::journal_unavailable() const {
  return state_->journal_unavailable;
}

bool TransferManager::has_journal() const { return state_->journal != nullptr; }

base::Broadcast<core::TransferEvent>::Receiver TransferManager::subscribe() {
  return state_->events.subscribe();
}

void TransferManager::emit_job_updated(const core::TransferJob& job) {
  internal::emit_job_updated(*state_, job);
}

asio::awaitable<std::optional<core::TransferJob>> TransferManager::get_job(std::string job_id) {
  base::RwLockGuard guard = co_await state_->jobs_lock.read();
  auto found = state_->jobs.find(job_id);
  if (found == state_->jobs.end()) co_return std::nullopt;
  co_return found->second;
}

asio::awaitable<std::vector<core::TransferJob>> TransferManager::list_jobs() {
  std::vector<core::TransferJob> jobs;
  {
    // The guard ends with this block, so the sort does not hold up writers.
    base::RwLockGuard guard = co_await state_->jobs_lock.read();
    jobs.reserve(state_->jobs.size());
    for (const auto& [id, job] : state_->jobs) jobs.push_back(job);
  }
  co_return sorted_newest_first(std::move(jobs));
}

asio::awaitable<std::vector<core::TransferJob>> TransferManager::list_jobs_compact() {
  std::vector<core::TransferJob> jobs;
  {
    base::RwLockGuard guard = co_await state_->jobs_lock.read();
    jobs.reserve(state_->jobs.size());
    for (const auto& [id, job] : state_->jobs) {
      // Cut while still under the lock, so a job with 100,000 items is not copied whole just to be
      // shortened afterwards.
      jobs.push_back(core::compact_job_for_wire(job, core::kWireItemLimit));
    }
  }
  co_return sorted_newest_first(std::move(jobs));
}

asio::awaitable<base::Result<core::TransferJobItemsPage>> TransferManager::list_job_items(
    std::string job_id, std::optional<std::string> status, std::optional<std::string> search,
    std::uint64_t offset, std::uint64_t limit) {
  // Held until the page is built, since the page is made from the job inside the map.
  base::RwLockGuard guard = co_await state_->jobs_lock.read();
  auto found = state_->jobs.find(job_id);
  if (found == state_->jobs.end()) co_return base::Error::not_found("Transfer job not found");
  co_return core::make_items_page(found->second, status.value_or("all"), search.value_or(""),
                                  offset, limit);
}

asio::awaitable<base::Result<core::BrindletPlanResponse>> TransferManager::plan_brindlet(
    std::vector<std::filesystem::path> sources, std::filesystem::path dest_dir,
    core::TransferOptions options, bool expand_single_dir) {
  try {
    // Capturing by reference is sound because the parameters live in this coroutine's frame, which
    // stays suspended until the blocking call has ended. A thrown exception, such as a file system
    // error, becomes an internal error result.
    co_return co_await base::blocking(
        [&] { return core::measure_brindlet_plan(sources, dest_dir, expand_single_dir, options); });
  } catch (const std::exception& error) {
    co_return base::Error::internal(error.what());
  }
}

asio::awaitable<base::Result<core::TransferPreflightResponse>> TransferManager::preflight(
    std::vector<std::filesystem::path> sources, std::filesystem::path dest_dir,
    std::vector<std::string> exclude_patterns, bool skip_hidden_system) {
  core::TransferOptions options;
  options.exclude_patterns = std::move(exclude_patterns);
  options.skip_hidden_system = skip_hidden_system;
  try {
    co_return co_await base::blocking(
        [&] { return core::estimate_transfer_preflight(sources, dest_dir, options); });
  } catch (const std::exception& error) {
    co_return base::Error::internal(error.what());
  }
}

asio::awaitable<std::shared_ptr<base::AsyncSemaphore>> TransferManager::volume_semaphore(
    std::string volume_key) {
  // Finding and creating a gate must be one step; otherwise two runs could each make a gate for
  // the same volume and together exceed its 2 permits.
  base::SemaphorePermit guard = co_await state_->gates_lock.lock();
  std::shared_ptr<base::AsyncSemaphore>& gate = state_->volume_gates[volume_key];
  if (!gate) gate = std::make_shared<base::AsyncSemaphore>(2);
  co_return gate;
}

asio::awaitable<void> TransferManager::start_run(std::string job_id,
                                                 std::shared_ptr<JobControl> control) {
  // After shutdown nothing starts: the job keeps its journal row and resumes at the next
  // start.
  if (state_->shutting_down.load()) co_return;
  auto executor = co_await asio::this_coro::executor;
  // The run and its item tasks share one strand: their bookkeeping is serialised, while the
  // copying itself runs on the blocking pool and the pipeline threads.
  auto strand = asio::make_strand(executor);
  // The lambda captures nothing on purpose: parameters are stored in the coroutine frame, while
  // captures would die with the lambda object when start_run returns and the run is still going.
  auto run = [](TransferManager manager, std::string job_id,
                std::shared_ptr<JobControl> control) -> asio::awaitable<void> {
    co_await manager.run_job(std::move(job_id), std::move(control));
  };
  // Raised before the spawn, so a run that is queued but has not begun is counted already. The
  // completion handler lowers it after a normal end and after an exception alike.
  state_->live_runs.fetch_add(1);
  asio::co_spawn(strand, run(*this, std::move(job_id), std::move(control)),
                 [state = state_](std::exception_ptr failure) {
                   state->live_runs.fetch_sub(1);
                   if (!failure) return;
                   try {
                     std::rethrow_exception(failure);
                   } catch (const std::exception& error) {
                     base::log_error("transfer run failed", {{"error", error.what()}});
                   }
                 });
}

}  // namespace varmello::transfer
