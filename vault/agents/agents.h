#pragma once
// The agent registry (`agents`) and the agent sessions (`agent_sessions`). Nothing in either
// table is enciphered: every operation works while the vault is locked.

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
// Fails with "Az agent neve kötelező." for a blank name; a blank id makes "agt_" + 32 hex.
// Keeps the stored creation time; every other member is replaced.
base::Result<AgentDto> upsert_agent(VaultManager& vault, UpsertAgentReq request);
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
