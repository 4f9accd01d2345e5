#pragma once
// The one place that decides role permissions: may the role named in the question, or the role
// of the subject's first matching assignment, perform the action? The answer always carries a
// Hungarian reason. Checks are advisory: a caller that names no role and no subject makes none.

#include "base/result.h"
#include "vault/roles/role_records.h"

namespace varmello::vault {

class VaultManager;

// Reads (and, on an empty table, seeds) the roles and the assignments for every question; fails
// only when one of those reads fails.
base::Result<RoleAccessEvalResp> evaluate_role_access(VaultManager& vault,
                                                      const RoleAccessEvalReq& request);

// The decision itself, on lists already read: for tests and for callers that hold the lists.
RoleAccessEvalResp decide_role_access(const std::vector<RoleDefinitionDto>& roles,
                                      const std::vector<RoleAssignmentDto>& assignments,
                                      const RoleAccessEvalReq& request);

}  // namespace varmello::vault
