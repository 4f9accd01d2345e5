#pragma once
// The registered AI agents as the people directory and the activity view read them: the agent
// store's records (vault/agents), ordered by name.

#include <vector>

#include "base/result.h"
#include "vault/agents/agent_records.h"

namespace varmello::vault {

class VaultManager;

// Every agent by name; agents of one name in the agent list's order (the most recently changed
// first). Rows that do not read are left out.
base::Result<std::vector<AgentDto>> list_agents_by_name(VaultManager& vault);

}  // namespace varmello::vault
