#pragma once
// Agent work as the service runs it: the work context built from the service's state (its
// vault, its egress guard, this machine's chat identity) and the entry points every caller of
// the service uses: the routes, automation steps, squads and the MCP tools.
//
// Stored agent messages are shown on this machine at once (the local chat event) and handed to
// the installed broadcast, which sends them on to the other machines. Until one is installed
// (the peer broadcast of the chat mesh installs itself), nothing is sent on.

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <vector>

#include "agents/session_dispatch.h"
#include "agents/task_ingestion.h"
#include "base/result.h"
#include "vault/chat/chat_records.h"

namespace varmello::daemon {

struct AppState;

// Receives a clone of the state and the stored messages, dispatch message first. It must not
// block: it starts its own detached work and returns.
using AgentMessageBroadcast =
    std::function<void(AppState state, std::vector<vault::TalkMessageDto> messages)>;
// Replaces the broadcast; an empty function removes it.
void set_agent_message_broadcast(AgentMessageBroadcast broadcast);

// Shows stored messages of agent work on this machine and hands them to the broadcast.
void publish_agent_messages(AppState& state, std::vector<vault::TalkMessageDto> messages);

boost::asio::awaitable<base::Result<agents::DispatchAgentResultDto>> dispatch_agent_session(
    AppState& state, agents::DispatchAgentReq request);

boost::asio::awaitable<base::Result<agents::IngestAgentTasksResultDto>> ingest_agent_tasks(
    AppState& state, std::string session_id, agents::IngestAgentTasksReq request);

}  // namespace varmello::daemon
