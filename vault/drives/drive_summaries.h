#pragma once
// The one query that reads the drive registry as summary records.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/drives/drive_records.h"

namespace varmello::vault {

class VaultManager;

// Every registered drive, most recently seen first. `host`: the machine the caller runs on
// (empty when it does not say); `online_ids`: drives the caller has just found attached. A
// drive is online when its id is in `online_ids`; else offline when it was last seen on
// another machine; else online when its last mount path exists and no drive of `online_ids`
// is mounted there now. The path checks run after
// the database lock is released. Takes the lock itself: never call it while holding it.
base::Result<std::vector<DriveSummaryDto>> load_all_drive_summaries(
    VaultManager& vault, std::string_view host, const std::set<std::string>& online_ids);

// The summary of one drive among all of them (byte-exact id), or nothing.
base::Result<std::optional<DriveSummaryDto>> find_drive_summary(
    VaultManager& vault, std::string_view drive_id, std::string_view host = {},
    const std::set<std::string>& online_ids = {});

}  // namespace varmello::vault
