#pragma once
// The agent governance file "agent-governance.json" in the configuration directory: the scope
// policies (where an agent may work, whether it may write, whether its writes wait for a
// person) and the approval requests a person decides. Nothing keeps it in memory: every user
// loads it, works on its copy and saves it whole; writers in this process take one mutex across
// load and save so that two changes never overwrite each other.
//
// A file that exists but does not read as the record is never taken for an empty policy (that
// would lift every agent's read-only and approval gates, and the next approval request would
// write the empty set over it): it is set aside as "agent-governance.json.corrupt-<ms>" and the
// gates stay shut until a person saves the policies again from the governance page.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_describe.h"
#include "base/result.h"

namespace varmello::mcp {

struct AgentScopePolicyDto {
  std::string agent_id;
  std::string agent_name;
  std::vector<std::string> allowed_roots;
  bool allow_write = false;
  bool require_human_approval = true;
  bool pii_redaction_enforced = true;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(AgentScopePolicyDto, JREQ(agent_id), JREQ(agent_name), JDEF(allowed_roots),
                JDEF(allow_write), JDEF(require_human_approval), JDEF(pii_redaction_enforced),
                JDEF(updated_at_ms));

struct AgentApprovalRequestDto {
  std::string id;
  std::string agent_id;
  std::string agent_name;
  std::string tool;
  std::string target_uri;
  std::string summary;
  std::string status;
  std::uint64_t created_at_ms = 0;
  std::optional<std::uint64_t> decided_at_ms;
  std::string decided_by;
};
VARMELLO_RECORD(AgentApprovalRequestDto, JREQ(id), JREQ(agent_id), JREQ(agent_name), JREQ(tool),
                JREQ(target_uri), JDEF(summary), JREQ(status), JREQ(created_at_ms),
                JDEF(decided_at_ms), JDEF(decided_by));

struct AgentGovernanceFile {
  std::vector<AgentScopePolicyDto> policies;
  std::vector<AgentApprovalRequestDto> approvals;
};
VARMELLO_RECORD(AgentGovernanceFile, JDEF(policies), JDEF(approvals));

inline constexpr std::string_view kGovernanceFileName = "agent-governance.json";

// The file as the gates read it. A missing file (never damaged) is the empty file. A file that
// does not parse is set aside and refused; a read failure is refused without touching it; and
// while a set-aside copy waits for the person's review (no file saved since), every read is
// refused with a message naming the file, so no gated call runs and nothing is written.
base::Result<AgentGovernanceFile> load_agent_governance(const std::filesystem::path& directory);

// The file as the person's governance page reads it: a damaged file is set aside as above, and
// the page then works on the empty file (its next save ends the review) and shows the notice.
struct AgentGovernanceReview {
  AgentGovernanceFile file;
  std::optional<std::filesystem::path> damaged_copy;  // the set-aside copy awaiting review
};
base::Result<AgentGovernanceReview> review_agent_governance(const std::filesystem::path& directory);

// The notice shown while `damaged_copy` awaits review.
std::string damaged_governance_notice(const std::filesystem::path& damaged_copy);

// Pretty JSON through "agent-governance.json.tmp", renamed over the file.
base::Result<void> save_agent_governance(const std::filesystem::path& directory,
                                         const AgentGovernanceFile& file);

// Held across a load-change-save of the file by every writer in this process.
std::mutex& governance_write_mutex();

// The policy of the acting agent: none for no id, a blank id or no policies; else the first
// whose agent_id equals the trimmed id or whose agent_name equals it without regard to ASCII case.
const AgentScopePolicyDto* find_agent_policy(const AgentGovernanceFile& file,
                                             const std::optional<std::string>& agent_id);

// A new pending request: "apv_" + `token`, filed now.
AgentApprovalRequestDto pending_approval(std::string token, std::string agent_id,
                                         std::string agent_name, std::string tool,
                                         std::string target_uri, std::string summary);

// How many approval requests the file keeps, newest first.
inline constexpr std::size_t kApprovalsKept = 200;

// Files `approval` at the front of the list and keeps the first kApprovalsKept: every gate that
// files a request does it this way, so an agent asking about ever new targets cannot grow the
// file (read and written whole on each call) without end.
void file_approval(AgentGovernanceFile& file, AgentApprovalRequestDto approval);

// "approved"/"approve" -> "approved"; "rejected"/"reject"/"denied" -> "rejected"; else none.
std::optional<std::string> decision_status(std::string_view word);

}  // namespace varmello::mcp

namespace varmello::mcp {

// The bodies of the governance routes.
struct UpsertAgentPolicyReq {
  std::string agent_id;
  std::string agent_name;
  std::vector<std::string> allowed_roots;
  bool allow_write = false;
  bool require_human_approval = true;
  bool pii_redaction_enforced = true;
};
VARMELLO_RECORD(UpsertAgentPolicyReq, JREQ(agent_id), JDEF(agent_name), JDEF(allowed_roots),
                JDEF(allow_write), JDEF(require_human_approval), JDEF(pii_redaction_enforced));

struct CreateAgentApprovalReq {
  std::string agent_id;
  std::string agent_name;
  std::string tool = "quendrial_write_file";
  std::string target_uri;
  std::string summary;
};
VARMELLO_RECORD(CreateAgentApprovalReq, JREQ(agent_id), JDEF(agent_name), JDEF(tool),
                JREQ(target_uri), JDEF(summary));

struct DecideAgentApprovalReq {
  std::string decision;
  std::optional<std::string> decided_by;
};
VARMELLO_RECORD(DecideAgentApprovalReq, JREQ(decision), JDEF(decided_by));

}  // namespace varmello::mcp
