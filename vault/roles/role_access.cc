/*
 * Answers an access question in two steps: it finds a role, then tests the action against that
 * role's fields. evaluate_role_access loads both lists from the store and passes them to
 * decide_role_access, which reads no database and keeps no state. With no role found the answer is
 * a refusal at once; otherwise decide gives the outcome and the reason text is built around it.
 * The assignments must arrive newest first, because their order is taken as given.
 */
#include "vault/roles/role_access.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.h"
#include "vault/roles/role_store.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kNoRole = "Nincs hozzárendelt szerepkör ehhez az alanyhoz / géphez.";
constexpr std::string_view kLanOnly =
    "A szerepkör csak helyi LAN hálózaton engedélyezi a gép távoli szerkesztését.";
constexpr std::string_view kNoAi = "Ez a szerepkör nem használhat AI modellt.";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds A to Z only, so " ANNA " once trimmed equals "anna", but accented letters must match byte
// for byte. The sizes are compared first because std::equal reads as many characters from b as a
// has.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// The pointer refers into `roles`, so it lasts only while that vector lives unchanged. Ids are
// compared exactly, case and spaces included.
const RoleDefinitionDto* find_role(const std::vector<RoleDefinitionDto>& roles,
                                   std::string_view id) {
  auto found = std::find_if(roles.begin(), roles.end(), [&](const auto& r) { return r.id == id; });
  return found == roles.end() ? nullptr : &*found;
}

// The named role, or the role of the first assignment (newest first) of the subject that covers
// the machine. Only the first matching assignment counts.
const RoleDefinitionDto* resolve_role(const std::vector<RoleDefinitionDto>& roles,
                                      const std::vector<RoleAssignmentDto>& assignments,
                                      const RoleAccessEvalReq& request) {
  // A blank role id counts as not given. Any other id settles the question: if it matches no role
  // the result is null, without a look at the assignments.
  if (request.role_id && !base::trim_white_space(*request.role_id).empty()) {
    return find_role(roles, *request.role_id);
  }
  const std::string_view subject = base::trim_white_space(request.subject_id);
  const bool machine_given = !base::trim_white_space(request.machine_id).empty();
  for (const RoleAssignmentDto& assignment : assignments) {
    if (!equal_ignoring_ascii_case(assignment.subject_id, subject)) continue;
    // An empty machine list covers every machine, and a question without a machine skips this
    // filter, so an assignment limited to pc-1 still matches it. Machine ids are compared
    // untrimmed: "pc-1 " does not match "pc-1".
    if (machine_given && !assignment.machine_ids.empty() &&
        std::find(assignment.machine_ids.begin(), assignment.machine_ids.end(),
                  request.machine_id) == assignment.machine_ids.end()) {
      continue;
    }
    return find_role(roles, assignment.role_id);
  }
  return nullptr;
}

struct Decision {
  bool allowed = false;
  std::string refusal;  // empty: the generic refusal
};

Decision decide(const RoleDefinitionDto& role, std::string_view action,
                const RoleAccessEvalReq& request) {
  const std::string& level = role.machine_access_level;
  // With full_lan_only the right to edit depends on the request's own is_lan flag.
  const bool may_edit = level == "full_remote" || (level == "full_lan_only" && request.is_lan);
  if (action == "ai_infer") {
    if (!role.ai_model_allowed) return {false, std::string(kNoAi)};
    // A limit of 0 means no cap, and the limit itself still passes: with 100000, a request for
    // 100000 is allowed and one for 100001 is refused.
    const bool within =
        role.ai_daily_token_limit == 0 || request.requested_tokens <= role.ai_daily_token_limit;
    if (within) return {true, {}};
    return {false,
            "Token keret túllépve (max " + std::to_string(role.ai_daily_token_limit) + "/nap)."};
  }
  if (action == "machine_edit") return {may_edit, {}};
  if (action == "remote_admin_write") {
    if (may_edit) return {true, {}};
    // At full_lan_only this is reached only when is_lan is false, so the LAN reason fits; other
    // levels get the generic refusal.
    return {false, level == "full_lan_only" ? std::string(kLanOnly) : std::string()};
  }
  if (action == "machine_read") return {level != "hidden" && level != "presence_only", {}};
  const RoleChannelPermsDto& perms = role.channel_perms;
  if (action == "channel_read") return {perms.read, {}};
  if (action == "channel_draft") return {perms.draft, {}};
  if (action == "channel_reply") return {perms.reply, {}};
  if (action == "channel_edit") return {perms.edit, {}};
  if (action == "channel_delete") return {perms.delete_, {}};
  // An action not named above, the empty one included, is allowed unless the level is "hidden".
  // Names match case-sensitively, so "Channel_Read" ends here too.
  return {level != "hidden", {}};
}

}  // namespace

RoleAccessEvalResp decide_role_access(const std::vector<RoleDefinitionDto>& roles,
                                      const std::vector<RoleAssignmentDto>& assignments,
                                      const RoleAccessEvalReq& request) {
  const RoleDefinitionDto* role = resolve_role(roles, assignments, request);
  if (role == nullptr) {
    return RoleAccessEvalResp{
        .allowed = false, .reason = std::string(kNoRole), .machine_access_level = "hidden"};
  }
  const std::string action(base::trim_white_space(request.action));
  Decision decision = decide(*role, action, request);
  std::string reason;
  if (decision.allowed) {
    reason = "Engedélyezve (" + role->name + " \u00b7 " + role->machine_access_level + ")";
  } else if (!decision.refusal.empty()) {
    reason = std::move(decision.refusal);
  } else {
    reason =
        "A(z) '" + action + "' művelet nincs engedélyezve a(z) '" + role->name + "' szerepkörben.";
  }
  // The role's details are filled in for refusals as well, so the caller can tell which role
  // refused.
  return RoleAccessEvalResp{.allowed = decision.allowed,
                            .reason = std::move(reason),
                            .role_id = role->id,
                            .role_name = role->name,
                            .machine_access_level = role->machine_access_level,
                            .ai_model_allowed = role->ai_model_allowed,
                            .ai_daily_token_limit = role->ai_daily_token_limit};
}

base::Result<RoleAccessEvalResp> evaluate_role_access(VaultManager& vault,
                                                      const RoleAccessEvalReq& request) {
  // The roles come first because listing them also seeds an empty table.
  auto roles = TRY(list_roles(vault));
  auto assignments = TRY(list_role_assignments(vault));
  return decide_role_access(roles, assignments, request);
}

}  // namespace varmello::vault
