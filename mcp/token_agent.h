#pragma once
// Tool calls made with an agent's own token act as the agent the token names, whatever the call
// says: the governance policies, approvals and knowledge scopes that key on "agent_id" then
// judge that agent. A call that leaves "agent_id" out (or gives null, a value that is not text
// or a blank text) acts as the token's agent; a call naming another agent is refused. The
// display name "agent_name" that some gates write into an approval request is the token's agent
// too, so the person deciding sees who really asks. Calls with the service's own token are not
// bound (the page, and tools and tests on this machine that hold it).

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::mcp {

// The tools whose "agent_id" names another agent, not the caller: the one a task is handed to.
bool names_assignee_in_agent_id(std::string_view tool);

// `args` bound to `agent` for `tool`: an object (a call whose arguments are no object gets an
// object holding only the binding) whose "agent_id" (except for an assignee) and "agent_name"
// are `agent`. Fails with token_agent_mismatch_text when "agent_id" names another agent.
base::Result<nlohmann::json> bind_to_token_agent(std::string_view tool, nlohmann::json args,
                                                 std::string_view agent);

// "Ez a token a(z) 'X' agenté, 'Y' nevében nem használható. (This token belongs to agent 'X',
// not 'Y'.)", each name cut after 128 bytes.
std::string token_agent_mismatch_text(std::string_view token_agent, std::string_view named);

}  // namespace varmello::mcp
