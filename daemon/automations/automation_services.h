#pragma once
// The automation engine's view of the service: its services built from the state, and the
// slots of the modules that plug into it later (agents, the job queue, the e-signature reminder
// sweep). An empty slot makes its step fail with a clear text, or (the sweep) does nothing.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

#include "automation/services.h"
#include "base/result.h"

namespace varmello::daemon {

struct AppState;

struct AutomationModuleSlots {
  // The most recently updated agent's id, empty when none (blocking, on the pool).
  std::function<std::string(vault::VaultManager&)> default_agent_id;
  // Runs the prompt on the agent, live, and answers the session's status and reply.
  std::function<boost::asio::awaitable<base::Result<automation::AgentPromptReply>>(
      AppState&, automation::AgentPromptRequest)>
      agent_prompt;
  // Creates a job-queue job of two shards without reward (blocking, on the pool).
  std::function<base::Result<automation::QueueJobCreated>(vault::VaultManager&,
                                                          automation::QueueJobRequest)>
      create_queue_job;
  // The e-signature reminder sweep, run after each scheduler tick (it paces itself).
  std::function<boost::asio::awaitable<void>(AppState&)> esign_reminder_sweep;
};

// The process's slots; set once while the service is assembled.
void set_automation_module_slots(AutomationModuleSlots slots);
const AutomationModuleSlots& automation_module_slots();

// Built afresh for each use; every copy shares the state's running set.
automation::AutomationServices automation_services(AppState& state);

// The Bot API base the automation steps send Telegram texts to (tests point it at loopback).
void set_automation_telegram_api_base(std::string base);

}  // namespace varmello::daemon
