#pragma once
// The workspace records as the workspace routes use them: the records of the workspace files
// (declared once, in profile/workspace_records.h) and the body of the save route.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "profile/workspace_records.h"

namespace varmello::daemon {

// The records themselves are the profile library's, which carries them in the profile document.
using profile::DataSourceProtectionDto;
using profile::default_ds_kind;
using profile::default_lang;
using profile::default_member_role;
using profile::default_policy;
using profile::default_theme;
using profile::WorkspaceDataSourceDto;
using profile::WorkspaceDto;
using profile::WorkspaceMemberDto;

// The body of the save route: a workspace without its id (from the path) and its time (set by
// the save); a body that carries either is accepted and they are ignored.
struct UpsertWorkspaceReq : WorkspaceDto {};
VARMELLO_RECORD(UpsertWorkspaceReq, JREQ(name), JDEF(description), JDEF(left_uri), JDEF(right_uri),
                JDEF(show_hidden), JDEF(theme), JDEF(language), JDEF(verify_after_copy),
                JDEF(conflict_policy), JDEF(installed_apps), JDEF(pinned_widgets), JDEF(color),
                JDEF(members), JDEF(data_sources), JDEF(marketplace_items),
                JDEF(published_to_marketplace));

}  // namespace varmello::daemon
