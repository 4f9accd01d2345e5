/*
 * Ties the automation engine to the service in three ways: a background loop that runs the
 * scheduler, a state slot that starts contact automations without waiting for them, and an awaited
 * entry for inbound connector messages. All of them build the engine's services from the state at
 * the time of use. The loop does so once, when it starts, so the module slots have to be set
 * before that.
 */
#include "daemon/automations/automation_loop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "automation/scheduler.h"
#include "base/blocking.h"
#include "base/strand_spawn.h"
#include "daemon/automations/automation_services.h"
#include "daemon/core/app_state.h"

namespace varmello::daemon {

namespace asio = boost::asio;

namespace {

// The state is taken by value, so the coroutine owns its copy for as long as the loop runs.
asio::awaitable<void> run_scheduler(AppState state, StopFlag stop) {
  automation::SchedulerOptions options;
  options.wait_for_stop = [stop]() { return stop.wait(); };
  if (const auto& sweep = automation_module_slots().esign_reminder_sweep) {
    options.reminder_sweep = [state, sweep]() mutable { return sweep(state); };
  }
  // A strand of its own keeps the scheduler's handlers from running at the same time, even when
  // the executor has several threads.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await base::co_spawn_on(
      strand, automation::run_automation_scheduler(
                  automation_services(state), state.transfers.subscribe(), std::move(options)));
}

}  // namespace

BackgroundLoop automation_scheduler_loop() {
  return BackgroundLoop{
      .name = "automation_scheduler", .gate = LoopGate::always, .run = run_scheduler};
}

void install_contact_automations(AppState& state) {
  state.contact_automations = [](AppState& from, std::string event_name, std::string entity_kind,
                                 std::string id, std::map<std::string, std::string> context) {
    automation::AutomationServices services = automation_services(from);
    // Copied out first, because the services are moved away in the same call that needs the
    // executor.
    auto executor = services.executor;
    // Detached: the caller gets control back at once and learns nothing of the outcome.
    asio::co_spawn(executor,
                   automation::dispatch_contact_automations(
                       std::move(services), std::move(event_name), std::move(entity_kind),
                       std::move(id), std::move(context)),
                   asio::detached);
  };
}

asio::awaitable<void> connect_message_automations(AppState& state,
                                                  automation::InboundConnectorMessage inbound) {
  co_await automation::trigger_connect_message_automations(automation_services(state),
                                                           std::move(inbound));
}

}  // namespace varmello::daemon
