#pragma once
// The contact change an automation step makes: a tag added or removed, a group assigned, the
// CRM stage set or a company assigned, on one person or company, through the bulk update.

#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::vault {

class VaultManager;

// A short report of what was written ("Kontakt frissítve (...)"); a blank target or value
// writes nothing. Assigning a group registers it in the catalogue when no group of that name
// exists yet (an existing group keeps its colour, icon and description).
base::Result<std::string> mutate_contact_from_automation(VaultManager& vault,
                                                         std::string_view entity_kind,
                                                         std::string_view target,
                                                         std::string_view action_kind,
                                                         std::string_view value);

}  // namespace varmello::vault
