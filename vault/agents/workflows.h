#pragma once
// Agent workflows (`agent_workflows`: a named, ordered list of steps, with its last run) and
// agent protocols (`agent_protocols`: an event, a condition and a severity tied to actions).
// Both are stored and served; nothing here runs a step or triggers a protocol.

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/agents/workforce_records.h"

namespace varmello::vault {

class VaultManager;

// Most recently changed first; rows that do not read are left out, lists that do not decode
// read as empty.
base::Result<std::vector<AgentWorkflowDto>> list_agent_workflows(VaultManager& vault);
// Fails with "Workflow name cannot be empty"; keeps the creation time and the last run.
base::Result<AgentWorkflowDto> upsert_agent_workflow(VaultManager& vault,
                                                     UpsertAgentWorkflowReq request);
base::Result<bool> delete_agent_workflow(VaultManager& vault, std::string_view id);
// Records a run with `status`; nothing when no workflow has the id.
base::Result<std::optional<AgentWorkflowDto>> mark_workflow_run(VaultManager& vault,
                                                                std::string_view id,
                                                                std::string_view status);

base::Result<std::vector<AgentProtocolDto>> list_agent_protocols(VaultManager& vault);
// Fails with "Protocol name cannot be empty"; keeps the creation time and the trigger count.
base::Result<AgentProtocolDto> upsert_agent_protocol(VaultManager& vault,
                                                     UpsertAgentProtocolReq request);
base::Result<bool> delete_agent_protocol(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
