#include "vault/contacts/agents_read.h"

#include <algorithm>

#include "vault/agents/agents.h"

namespace varmello::vault {

base::Result<std::vector<AgentDto>> list_agents_by_name(VaultManager& vault) {
  auto agents = TRY(list_agents(vault));
  std::sort(agents.begin(), agents.end(), [](const AgentDto& a, const AgentDto& b) {
    return a.name != b.name ? a.name < b.name : a.id < b.id;
  });
  return agents;
}

}  // namespace varmello::vault
