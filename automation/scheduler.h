#pragma once
// The automation scheduler: at start and on every tick (30 s) it starts the due schedule
// automations and the watch automations past their cooldown whose conditions hold, then runs
// the e-signature reminder sweep; after every finished transfer job it starts the event
// automations that listen for transfers; it ends when the stop signal comes. It never runs
// steps itself: every start is a background run (one at a time per automation).

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "automation/services.h"
#include "base/broadcast.h"
#include "core/transfer_job.h"

namespace varmello::automation {

inline constexpr std::chrono::milliseconds kSchedulerTick{30000};

struct SchedulerOptions {
  std::chrono::milliseconds tick = kSchedulerTick;
  // The e-signature reminder sweep (it paces itself); empty: none.
  std::function<boost::asio::awaitable<void>()> reminder_sweep;
  // Returns once the service stops.
  std::function<boost::asio::awaitable<void>()> wait_for_stop;
};

// One pass over the due schedule automations and the watch automations.
boost::asio::awaitable<void> run_scheduler_tick(const AutomationServices& services);

// Runs until `options.wait_for_stop` returns. Call it on a strand of its own: the losing waits
// of each race are cancelled, which Asio does not make thread-safe.
boost::asio::awaitable<void> run_automation_scheduler(
    AutomationServices services, base::Broadcast<core::TransferEvent>::Receiver transfers,
    SchedulerOptions options);

}  // namespace varmello::automation
