#include "vault/contacts/agents_read.h"

#include <algorithm>

#include "vault/agents/agents.h"

namespace varmello::vault {

base::Result<std::vector<AgentDto>> list_agents_by_name(VaultManager& vault) {
  auto agents = TRY(list_agents(vault));
  // Stable: agents of one name keep the agent list's order (the most recently changed first,
  // then the one made last), not the order of their random ids.
  std::stable_sort(agents.begin(), agents.end(),
                   [](const AgentDto& a, const AgentDto& b) { return a.name < b.name; });
  return agents;
}

}  // namespace varmello::vault
