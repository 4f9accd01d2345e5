#pragma once
// The action step executor: one step of a run, dispatched by its exact kind text over the 17
// kinds. A step never stops the run: it returns one short output text or an error.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "automation/services.h"
#include "automation/variables.h"
#include "base/result.h"
#include "vault/automations/automation_records.h"

namespace varmello::automation {

// `vars` is the run's map; only "agent_prompt" writes to it (last_agent_reply).
boost::asio::awaitable<base::Result<std::string>> execute_single_action_step(
    AutomationServices& services, const vault::AutomationDto& automation,
    const vault::AutomationActionStepDto& step, VariableMap& vars);

}  // namespace varmello::automation
