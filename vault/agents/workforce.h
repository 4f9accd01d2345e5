#pragma once
// Agent blueprints (`agent_blueprints`, one row per agent; an agent without one reads as the
// built-in default, which is not stored) and agent squads (`agent_squads`).

#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/agents/workforce_records.h"

namespace varmello::vault {

class VaultManager;

// The built-in blueprint of an agent that has none stored (`updated_at_ms` 0).
AgentBlueprintDto default_agent_blueprint(std::string_view agent_id);
base::Result<AgentBlueprintDto> get_agent_blueprint(VaultManager& vault, std::string_view agent_id);
// Replaces the agent's whole blueprint.
base::Result<AgentBlueprintDto> upsert_agent_blueprint(VaultManager& vault,
                                                       std::string_view agent_id,
                                                       UpsertAgentBlueprintReq request);

// Most recently stored first; rows that do not read are left out.
base::Result<std::vector<AgentSquadDto>> list_agent_squads(VaultManager& vault);
// Fails with "Squad name cannot be empty"; a blank id makes "sqd_" + 32 hex; keeps the
// creation time of a replaced squad.
base::Result<AgentSquadDto> upsert_agent_squad(VaultManager& vault, UpsertAgentSquadReq request);
base::Result<bool> delete_agent_squad(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
