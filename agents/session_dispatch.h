#pragma once
// Dispatching a prompt to a registered agent: the session is stored "dispatched", announced in
// the chat channel, answered at once by a local model server (providers "ollama" and "mlx")
// or left "queued_mcp" for an outside agent client, updated with its outcome ("completed",
// "queued_mcp", "error", "blocked"), and the answer posted into the same channel. The one
// entry point for every caller: the dispatch route, automation steps, squads and the MCP tools.

#include <boost/asio/awaitable.hpp>

#include <string>

#include "agents/agent_work.h"
#include "base/json.h"
#include "base/result.h"
#include "vault/agents/agent_records.h"

namespace varmello::agents {

inline bool default_execute_live() { return true; }

struct DispatchAgentReq {
  std::string agent_id;
  std::string project_id;
  std::string task_id;
  std::string talk_channel_id;
  std::string title;
  std::string prompt;
  bool execute_live = default_execute_live();
};
VARMELLO_RECORD(DispatchAgentReq, JREQ(agent_id), JDEF(project_id), JDEF(task_id),
                JDEF(talk_channel_id), JDEF(title), JREQ(prompt), JDEF(execute_live));

struct DispatchAgentResultDto {
  vault::AgentSessionDto session;
  std::string talk_channel_id;
};
VARMELLO_RECORD(DispatchAgentResultDto, JREQ(session), JREQ(talk_channel_id));

// The response of a session that is not answered live.
std::string queued_session_text(std::string_view provider, std::string_view session_id);

// Fails with "A feladat / prompt megadása kötelező.", "Agent not found: {}", "Talk channel {}
// not found" or a store's message; model server problems are outcomes, not failures.
boost::asio::awaitable<base::Result<DispatchAgentResultDto>> dispatch_agent_session_core(
    AgentWorkContext context, DispatchAgentReq request);

}  // namespace varmello::agents
