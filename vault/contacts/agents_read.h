#pragma once
// The registered AI agents as the people directory and the activity view read them: the agent
// store's records (vault/agents), ordered by name.

#include <vector>

#include "base/result.h"
#include "vault/agents/agent_records.h"

namespace varmello::vault {

class VaultManager;

// Every agent by name, then id; rows that do not read are left out.
base::Result<std::vector<AgentDto>> list_agents_by_name(VaultManager& vault);
struct AgentDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string kind;
  std::string endpoint_url;
  std::string model_name;
  std::string binary_path;
  std::string status;
  std::vector<std::string> capabilities;
  std::string notes;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AgentDto&, const AgentDto&) = default;
};
VARMELLO_RECORD(AgentDto, JREQ(id), JREQ(name), JREQ(provider), JDEF(kind), JDEF(endpoint_url),
                JDEF(model_name), JDEF(binary_path), JDEF(status), JDEF(capabilities), JDEF(notes),
                JDEF(created_at_ms), JDEF(updated_at_ms));

// Every agent by name; rows that do not read are left out.
base::Result<std::vector<AgentDto>> list_agents(VaultManager& vault);

}  // namespace varmello::vault
