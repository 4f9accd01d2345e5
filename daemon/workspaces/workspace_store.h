#pragma once
// The workspaces directory as the workspace routes use it. The one implementation is the profile
// library's (profile/workspace_files.h), which the profile's assembly and import use too, so
// that every write of this process to the directory takes turns.

#include "daemon/workspaces/workspace_records.h"
#include "profile/workspace_files.h"

namespace varmello::daemon {

using profile::default_workspace;
using profile::delete_workspace;
using profile::kIdentityWebHost;
using profile::load_or_seed_workspaces;
using profile::save_workspace;
using profile::validate_workspace_id;

}  // namespace varmello::daemon
