#include "automation/scheduler.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <variant>

#include "automation/runs.h"
#include "automation/steps_internal.h"
#include "automation/triggers.h"
#include "vault/automations/automations.h"

namespace varmello::automation {
namespace {

namespace asio = boost::asio;

// How many finished job ids are remembered before the memory starts over.
constexpr std::size_t kSeenJobsLimit = 1000;

// Whether fewer than `minutes` (at least 1) have passed since `since` (0: never).
bool within_minutes(std::uint64_t now, std::uint64_t since, std::uint64_t minutes) {
  if (since == 0) return false;
  const std::uint64_t elapsed = now > since ? now - since : 0;
  return elapsed < std::max<std::uint64_t>(minutes, 1) * 60000;
}

bool finished(core::TransferJobStatus status) {
  return status == core::TransferJobStatus::completed ||
         status == core::TransferJobStatus::completed_with_errors;
}

}  // namespace

asio::awaitable<void> run_scheduler_tick(const AutomationServices& services) {
  const std::uint64_t now = services.vault.now_ms();
  // Noted before each listing: a run that ends after it was read is not started again on the
  // listing's stale last and next run (try_spawn_independent_automation refuses it).
  const EndedRuns before_due = co_await ended_runs(services);
  auto due = [vault = services.vault.clone(), now]() mutable {
    return vault::due_automations(vault, static_cast<std::int64_t>(now));
  };
  if (auto listed = co_await steps::on_pool(std::move(due))) {
    for (vault::AutomationDto& automation : *listed) {
      // A run that could not be recorded left next_run_ms behind: paced from that run instead.
      const std::uint64_t unrecorded = co_await unrecorded_run_ms(services, automation.id);
      if (within_minutes(now, unrecorded, automation.interval_minutes)) continue;
      co_await try_spawn_independent_automation(services, std::move(automation), "schedule", {},
                                                &before_due);
    }
  }
  const EndedRuns before_watches = co_await ended_runs(services);
  auto watches = [vault = services.vault.clone()]() mutable {
    return vault::list_enabled_automations_by_trigger(vault, "watch");
  };
  if (auto listed = co_await steps::on_pool(std::move(watches))) {
    for (vault::AutomationDto& automation : *listed) {
      const std::uint64_t unrecorded = co_await unrecorded_run_ms(services, automation.id);
      const std::uint64_t last = std::max(automation.last_run_ms, unrecorded);
      if (within_minutes(now, last, automation.cooldown_minutes)) continue;
      auto [matched, vars] = co_await evaluate_automation_conditions(services, automation, {});
      if (!matched) continue;
      co_await try_spawn_independent_automation(services, std::move(automation), "watch",
                                                std::move(vars), &before_watches);
    }
  }
}

asio::awaitable<void> run_automation_scheduler(
    AutomationServices services, base::Broadcast<core::TransferEvent>::Receiver transfers,
    SchedulerOptions options) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::set<std::string> seen_jobs;
  // The first tick comes at once; later ones keep their pace, so ticks that fell due while a
  // pass was busy come one after the other.
  auto next_tick = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next_tick);
    auto woke = co_await (options.wait_for_stop() || timer.async_wait(asio::use_awaitable) ||
                          transfers.recv());
    if (woke.index() == 0) co_return;
    if (woke.index() == 1) {
      next_tick += options.tick;
      co_await run_scheduler_tick(services);
      if (options.reminder_sweep) co_await options.reminder_sweep();
      continue;
    }
    auto received = std::get<2>(std::move(woke));
    if (received.is_closed()) {
      // No more transfer events: keep ticking until the stop.
      for (;;) {
        timer.expires_at(next_tick);
        auto tick = co_await (options.wait_for_stop() || timer.async_wait(asio::use_awaitable));
        if (tick.index() == 0) co_return;
        next_tick += options.tick;
        co_await run_scheduler_tick(services);
        if (options.reminder_sweep) co_await options.reminder_sweep();
      }
    }
    if (!received.has_value()) continue;
    const auto* updated = std::get_if<core::JobUpdated>(&received.value());
    if (updated == nullptr || !finished(updated->job.status)) continue;
    if (!seen_jobs.insert(updated->job.id).second) continue;
    if (seen_jobs.size() > kSeenJobsLimit) seen_jobs.clear();
    co_await trigger_transfer_completed_automations(services, updated->job);
  }
}

}  // namespace varmello::automation
