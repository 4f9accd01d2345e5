#pragma once
// A workspace as a listing of the marketplace registry: name, description, a bundle of its
// apps, widgets, member roles and a reduced view of its data sources (no locations, the
// protection flags the listing promises), and fixed listing metadata. Only built, never stored.

#include <string>
#include <string_view>

#include "daemon/workspaces/workspace_records.h"

namespace varmello::daemon {

// The web address of the marketplace registry repository.
inline constexpr std::string_view kMarketplaceRegistryRepository =
    "https://github.com/quendrial/marketplace-registry";

// The entry as compact JSON, every object's keys in ascending order.
std::string workspace_marketplace_entry_json(const WorkspaceDto& workspace);

}  // namespace varmello::daemon
