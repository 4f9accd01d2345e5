#pragma once
// The blocking unit of a file-rule edit, shared by the file-rule route and the cloud remote
// commands: sets (or with "inherit" removes) the cloud mode of one path of a drive.

#include <functional>
#include <string>

#include "base/result.h"
#include "vault/drives/share_policy.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

using DriveFileRuleTask = std::function<base::Result<vault::DriveSharePolicy>()>;

DriveFileRuleTask set_drive_file_rule_task(const vault::VaultManager& vault, std::string drive_id,
                                           std::string rel_path, std::string mode);

}  // namespace varmello::daemon
