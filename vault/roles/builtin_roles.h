#pragma once
// The five built-in roles the store seeds into an empty role table, in insertion order (times
// left 0 for the seeding to set).

#include <vector>

#include "vault/roles/role_records.h"

namespace varmello::vault {

std::vector<RoleDefinitionDto> builtin_roles();

}  // namespace varmello::vault
