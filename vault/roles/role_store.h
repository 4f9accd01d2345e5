#pragma once
// The role store: the `role_definitions` and `role_assignments` tables. The role table is
// filled with the five built-in roles the first time roles are listed, read or written while
// it is empty.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/roles/role_records.h"

namespace varmello::vault {

class VaultManager;

// Inserts the built-in roles when the role table holds no row (count and inserts under one
// hold of the lock, so two first callers seed once).
base::Result<void> ensure_default_roles_seeded(VaultManager& vault);

// By creation time, then name (byte order). Seeds first.
base::Result<std::vector<RoleDefinitionDto>> list_roles(VaultManager& vault);
// The role with exactly this id, or none. Seeds first.
base::Result<std::optional<RoleDefinitionDto>> get_role(VaultManager& vault, std::string_view id);
// Creates (no id, or a blank one: a new "role_" id) or replaces the whole role, keeping its
// creation time. Fails with "Role name cannot be empty". Seeds first.
base::Result<RoleDefinitionDto> upsert_role(VaultManager& vault, std::optional<std::string> id,
                                            const UpsertRoleReq& request);
// True when a role was deleted; the assignments naming the id are deleted either way.
base::Result<bool> delete_role(VaultManager& vault, std::string_view id);

// Most recently updated first.
base::Result<std::vector<RoleAssignmentDto>> list_role_assignments(VaultManager& vault);
// Creates (no or blank id: a new "asgn_" id) or replaces an assignment; the role need not exist.
base::Result<RoleAssignmentDto> upsert_role_assignment(VaultManager& vault,
                                                       const UpsertRoleAssignmentReq& request);
base::Result<bool> delete_role_assignment(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
