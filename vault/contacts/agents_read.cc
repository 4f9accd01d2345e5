#include "vault/contacts/agents_read.h"

#include <array>

#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

base::Result<std::vector<AgentDto>> list_agents(VaultManager& vault) {
  static constexpr std::array<std::string_view, 1> kLists = {"capabilities"};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, name, provider, kind, endpoint_url, model_name, binary_path, status, "
      "capabilities_json, notes, created_at_ms, updated_at_ms FROM agents ORDER BY name, id"));
  std::vector<AgentDto> agents;
  db::visit_readable_rows<AgentDto>(
      statement, [&](AgentDto&& agent) { agents.push_back(std::move(agent)); }, kLists);
  return agents;
}

}  // namespace varmello::vault
