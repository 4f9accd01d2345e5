#include "mcp/governance.h"

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"

namespace varmello::mcp {

using base::ascii_lowercase;
using base::trim_white_space;

AgentGovernanceFile load_agent_governance(const std::filesystem::path& directory) {
  auto text = base::read_file(directory / kGovernanceFileName);
  if (!text) return {};
  auto file = base::json::read_json<AgentGovernanceFile>(*text);
  if (!file) return {};
  return std::move(*file);
}

base::Result<void> save_agent_governance(const std::filesystem::path& directory,
                                         const AgentGovernanceFile& file) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    return base::Error::io("Failed to create '" + directory.string() + "'")
        .with_cause(base::Error::io(ec.message()));
  }
  auto target = directory / kGovernanceFileName;
  auto temporary = target;
  temporary.replace_extension("json.tmp");
  return base::write_file_atomic_via(target, temporary, base::json::to_json_pretty(file));
}

std::mutex& governance_write_mutex() {
  static std::mutex mutex;
  return mutex;
}

const AgentScopePolicyDto* find_agent_policy(const AgentGovernanceFile& file,
                                             const std::optional<std::string>& agent_id) {
  if (!agent_id) return nullptr;
  auto id = trim_white_space(*agent_id);
  if (id.empty()) return nullptr;
  auto lowered = ascii_lowercase(id);
  for (const auto& policy : file.policies) {
    if (policy.agent_id == id || ascii_lowercase(policy.agent_name) == lowered) return &policy;
  }
  return nullptr;
}

AgentApprovalRequestDto pending_approval(std::string token, std::string agent_id,
                                         std::string agent_name, std::string tool,
                                         std::string target_uri, std::string summary) {
  return AgentApprovalRequestDto{.id = "apv_" + token,
                                 .agent_id = std::move(agent_id),
                                 .agent_name = std::move(agent_name),
                                 .tool = std::move(tool),
                                 .target_uri = std::move(target_uri),
                                 .summary = std::move(summary),
                                 .status = "pending",
                                 .created_at_ms = base::unix_ms(),
                                 .decided_at_ms = std::nullopt,
                                 .decided_by = {}};
}

std::optional<std::string> decision_status(std::string_view word) {
  auto lowered = ascii_lowercase(trim_white_space(word));
  if (lowered == "approved" || lowered == "approve") return "approved";
  if (lowered == "rejected" || lowered == "reject" || lowered == "denied") return "rejected";
  return std::nullopt;
}

}  // namespace varmello::mcp
