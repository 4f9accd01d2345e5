/*
 * Reads, reviews and saves the agent governance file, and holds the rules for matching policies,
 * filing approval requests and reading decision words. Both readers build on read_governance_file,
 * which tells a missing file, a good record, a read failure and a damaged file apart; the error
 * kind "conflict" stands for damage that was set aside. While a set-aside copy waits and no file
 * exists, load_agent_governance refuses and review_agent_governance gives an empty file to start
 * from. The functions here do not lock governance_write_mutex themselves, so a writer must hold it
 * from its load to its save.
 */
#include "mcp/governance.h"

#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/set_aside.h"
#include "base/state_file.h"
#include "base/text.h"

namespace varmello::mcp {

using base::ascii_lowercase;
using base::trim_white_space;

namespace {

namespace fs = std::filesystem;

// What the file on disk holds: the record, none when there is no file, or the refusal (a
// damaged file is set aside first).
base::Result<std::optional<AgentGovernanceFile>> read_governance_file(const fs::path& directory) {
  const fs::path file = directory / kGovernanceFileName;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and ends as a read
  // failure, not as a missing file, which would mean no policies.
  const bool present = fs::exists(fs::symlink_status(file, ec));
  // A missing file may also be reported through ec, so that code is let through. Another error,
  // such as a denied folder, must not pass for "no file".
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::Error::io("Az agent-governance.json nem olvasható (" + file.string() + ")")
        .with_cause(base::Error::io(ec.message()));
  }
  // Success with nothing inside: the callers decide what a missing file means, since a set-aside
  // copy may be waiting.
  if (!present) return std::optional<AgentGovernanceFile>();
  auto text = base::read_file(file);
  if (!text) {
    // A read failure may pass; the file is kept as it is and the gates refuse meanwhile.
    return base::Error::io("Az agent-governance.json nem olvasható (" + file.string() +
                           "); az ügynökök szabályokhoz kötött hívásai addig tiltva vannak.")
        .with_cause(std::move(text).error());
  }
  auto parsed = base::json::read_json<AgentGovernanceFile>(*text);
  if (parsed) return std::optional<AgentGovernanceFile>(std::move(*parsed));
  const std::string reason = parsed.error().message();
  auto aside = base::set_damaged_file_aside(file, reason);
  if (!aside) {
    // An io error and not a conflict, because the damaged text is still in place:
    // review_agent_governance would answer a conflict with an empty file, and saving that would
    // overwrite the text.
    return base::Error::io("Az agent-governance.json sérült (" + reason +
                           "), és nem sikerült félretenni; a fájl érintetlen, az ügynökök "
                           "szabályokhoz kötött hívásai tiltva vannak.")
        .with_cause(std::move(aside).error());
  }
  return base::Error::conflict("Az agent-governance.json sérült (" + reason + "). " +
                               damaged_governance_notice(*aside));
}

}  // namespace

std::string damaged_governance_notice(const std::filesystem::path& damaged_copy) {
  return "A sérült agent-governance.json félretéve ide: " + damaged_copy.string() +
         ". Amíg a szabályokat a Thaddrien -> Governance oldalon át nem nézi és el nem menti, "
         "az ügynökök fájl-, írási és jóváhagyáshoz kötött hívásai tiltva vannak. "
         "(agent-governance.json was damaged and set aside; agent calls under the policies are "
         "refused until the policies are reviewed and saved.)";
}

base::Result<AgentGovernanceFile> load_agent_governance(const std::filesystem::path& directory) {
  auto stored = TRY(read_governance_file(directory));
  if (stored) return std::move(*stored);
  // Copies matter only when there is no file, so a saved file ends the refusal even though old
  // copies stay in the folder. Without this check the first load after damage would be refused and
  // the second would read as an empty policy set.
  if (auto copy = base::newest_set_aside_copy(directory / kGovernanceFileName)) {
    return base::Error::conflict(damaged_governance_notice(*copy));
  }
  return AgentGovernanceFile{};
}

base::Result<AgentGovernanceReview> review_agent_governance(
    const std::filesystem::path& directory) {
  auto stored = read_governance_file(directory);
  // A conflict goes on to the empty file below, so that a person can repair the policies; other
  // errors are returned, as the file is still there and a save would replace it.
  if (!stored && stored.error().kind() != base::ErrorKind::conflict) {
    return std::move(stored).error();
  }
  if (stored && *stored) return AgentGovernanceReview{std::move(**stored), std::nullopt};
  // No file, or a damaged one just set aside: the empty file, with the copy awaiting review.
  return AgentGovernanceReview{AgentGovernanceFile{},
                               base::newest_set_aside_copy(directory / kGovernanceFileName)};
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
  // Replaces ".json" with ".json.tmp". The name is the same for every save, so two saves at once
  // would write to the same temporary file; the mutex keeps them apart.
  temporary.replace_extension("json.tmp");
  return base::write_file_atomic_via(target, temporary, base::json::to_json_pretty(file));
}

std::mutex& governance_write_mutex() {
  // Built on the first call, which C++ makes thread-safe, and shared by the whole process. It does
  // not hold back another process.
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
    // The id must match in case, the name need not. The result points into file.policies, so it is
    // valid only while that file lives and its list is unchanged.
    if (policy.agent_id == id || ascii_lowercase(policy.agent_name) == lowered) return &policy;
  }
  return nullptr;
}

AgentApprovalRequestDto pending_approval(std::string token, std::string agent_id,
                                         std::string agent_name, std::string tool,
                                         std::string target_uri, std::string summary) {
  // Only builds the record; the caller still has to pass it to file_approval and save. The
  // decision fields stay empty while the request is pending.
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

void file_approval(AgentGovernanceFile& file, AgentApprovalRequestDto approval) {
  file.approvals.insert(file.approvals.begin(), std::move(approval));
  // With 200 requests stored, the insert makes 201 and the last one is dropped, whatever its
  // status, so an old pending request can go too.
  if (file.approvals.size() > kApprovalsKept) file.approvals.resize(kApprovalsKept);
}

std::optional<std::string> decision_status(std::string_view word) {
  // The whole trimmed word must match: " Approve " gives "approved", while "approve it" gives
  // none.
  auto lowered = ascii_lowercase(trim_white_space(word));
  if (lowered == "approved" || lowered == "approve") return "approved";
  if (lowered == "rejected" || lowered == "reject" || lowered == "denied") return "rejected";
  return std::nullopt;
}

}  // namespace varmello::mcp
