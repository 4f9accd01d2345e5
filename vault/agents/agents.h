#pragma once
// The agent registry (`agents`) and the agent sessions (`agent_sessions`). Nothing in either
// table is enciphered: every operation works while the vault is locked.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/agents/agent_records.h"

namespace varmello::vault {

class VaultManager;

// Most recently updated first, ties by name in byte order; unreadable rows are left out.
base::Result<std::vector<AgentDto>> list_agents(VaultManager& vault);
base::Result<std::optional<AgentDto>> get_agent(VaultManager& vault, std::string_view id);
// Whether a request's endpoint address is the stored address as the agent list shows it, with
// its credentials masked (the stored address first, the request's second): the stored one is
// kept then, since the request sent back what it was shown.
using KeepsStoredEndpoint = std::function<bool(std::string_view stored, std::string_view given)>;
// Fails with "Az agent neve kötelező." for a blank name; a blank id makes "agt_" + 32 hex.
// Keeps the stored creation time, and the stored endpoint address when `keeps_stored_endpoint`
// says so; every other member is replaced.
base::Result<AgentDto> upsert_agent(VaultManager& vault, UpsertAgentReq request,
                                    const KeepsStoredEndpoint& keeps_stored_endpoint = {});
base::Result<bool> delete_agent(VaultManager& vault, std::string_view id);

// All sessions, or those whose project id equals `project_id` exactly; newest change first.
base::Result<std::vector<AgentSessionDto>> list_agent_sessions(
    VaultManager& vault, std::optional<std::string_view> project_id);
base::Result<std::optional<AgentSessionDto>> get_agent_session(VaultManager& vault,
                                                               std::string_view id);
// Stored as given, with the id "ags_" + 32 hex and no ingested tasks.
base::Result<AgentSessionDto> create_agent_session(VaultManager& vault, NewAgentSession session);
// Fails with "Agent session {} not found". Read and write happen under one hold of the lock.
base::Result<AgentSessionDto> update_agent_session(VaultManager& vault, std::string_view id,
                                                   const AgentSessionChange& change);

}  // namespace varmello::vault
