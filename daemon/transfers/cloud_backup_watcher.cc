#include "daemon/transfers/cloud_backup_watcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/broadcast.h"
#include "base/strand_spawn.h"
#include "core/transfer_enums.h"
#include "core/transfer_job.h"
#include "daemon/core/app_state.h"
#include "daemon/transfers/cloud_push.h"

namespace varmello::daemon {

namespace {

namespace asio = boost::asio;

constexpr std::uint64_t kWatcherAuditRows = 20;
constexpr std::chrono::seconds kAuditRowWait{2};

bool is_settled(core::TransferJobStatus status) {
  return status != core::TransferJobStatus::queued && status != core::TransferJobStatus::running;
}

// Nothing, or the next event (or the channel's lag or close), whichever comes first. Runs on
// the watcher's strand: Asio's cancellation of the losing wait is not thread-safe.
asio::awaitable<std::optional<base::Received<core::TransferEvent>>> next_event(
    base::Broadcast<core::TransferEvent>::Receiver& events, const StopFlag& stop) {
  using namespace asio::experimental::awaitable_operators;
  auto first = co_await (stop.wait() || events.recv());
  if (first.index() == 0) co_return std::nullopt;
  co_return std::move(std::get<1>(first));
}

bool has_row(const std::vector<core::TransferAuditEntry>& rows, const std::string& job_id,
             std::string_view status) {
  return std::any_of(rows.begin(), rows.end(), [&](const core::TransferAuditEntry& row) {
    return row.job_id == job_id && row.status == status;
  });
}

// A change is announced before its audit row is written: waits (at most 2 s, and not past the
// stop) until the row of the job's new status is among the newest, so that the push carries
// the row of the very change that caused it. A change that writes no row (a pause on a journal
// failure) costs the wait, nothing more.
asio::awaitable<void> await_audit_row(AppState& state, const core::TransferJob& job,
                                      const StopFlag& stop) {
  using namespace asio::experimental::awaitable_operators;
  const std::string_view status = core::transfer_text(job.status);
  asio::steady_timer deadline(co_await asio::this_coro::executor, kAuditRowWait);
  for (;;) {
    const std::uint64_t seen = state.transfers.audit_epoch();
    std::vector<core::TransferAuditEntry> rows =
        co_await state.transfers.list_audit_log(kWatcherAuditRows);
    if (has_row(rows, job.id, status)) co_return;
    auto woke = co_await (state.transfers.audit_appended(seen) ||
                          deadline.async_wait(asio::use_awaitable) || stop.wait());
    if (woke.index() != 0) co_return;
  }
}

asio::awaitable<void> push_settled(AppState& state, std::optional<std::string> snapshot_of) {
  std::vector<core::TransferJobCloudSnapshot> states;
  if (snapshot_of) {
    auto snapshot = co_await state.transfers.export_cloud_snapshot(*snapshot_of);
    if (snapshot) states.push_back(std::move(*snapshot));
  }
  std::vector<core::TransferAuditEntry> rows =
      co_await state.transfers.list_audit_log(kWatcherAuditRows);
  auto pushed =
      co_await push_transfer_profile_updates_to_cloud(state, std::move(states), std::move(rows));
  (void)pushed;
}

asio::awaitable<void> watch(AppState state, StopFlag stop) {
  auto events = state.transfers.subscribe();
  std::map<std::string, core::TransferJobStatus> acted_on;
  for (;;) {
    if (stop.raised()) co_return;
    std::optional<base::Received<core::TransferEvent>> received = co_await next_event(events, stop);
    if (!received || received->is_closed()) co_return;
    if (!received->has_value()) continue;  // lagged: the missed events are not replayed
    core::TransferEvent event = std::move(*received).value();
    if (std::holds_alternative<core::JobDeleted>(event)) {
      co_await push_settled(state, std::nullopt);
      continue;
    }
    const core::TransferJob& job = std::get<core::JobUpdated>(event).job;
    if (!is_settled(job.status)) continue;
    auto [entry, added] = acted_on.try_emplace(job.id, job.status);
    if (!added) {
      if (entry->second == job.status) continue;
      entry->second = job.status;
    }
    std::optional<std::string> snapshot_of;
    if (job.options.sync_state_to_cloud || job.status == core::TransferJobStatus::completed) {
      snapshot_of = job.id;
    }
    co_await await_audit_row(state, job, stop);
    co_await push_settled(state, std::move(snapshot_of));
  }
}

}  // namespace

asio::awaitable<void> run_transfer_cloud_backup_watcher(AppState state, StopFlag stop) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await base::co_spawn_on(strand, watch(std::move(state), std::move(stop)));
}

BackgroundLoop transfer_cloud_backup_watcher_loop() {
  return BackgroundLoop{.name = "transfer_cloud_backup_watcher",
                        .gate = LoopGate::not_isolated,
                        .run = run_transfer_cloud_backup_watcher};
}

}  // namespace varmello::daemon
