#pragma once
// The workspace and custom-locale folders as the profile uses them: each record one pretty JSON
// file named by its id or code, read whole, sorted, unreadable files skipped. The workspace
// folder always yields one workspace: an empty folder is seeded with the default workspace.
// Blocking file work: callers run these on the blocking pool.

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "profile/profile_document.h"

namespace varmello::profile {

// Trimmed, 1 to 48 ASCII letters, digits, "-" or "_", lower-cased; else
// "Invalid workspace id '{}'" with the text as received.
base::Result<std::string> validate_workspace_id(std::string_view id);
// The same rule with 2 to 16 characters; else
// "Invalid locale code '{}' (expected 2-16 alphanumeric/-/_ chars)".
base::Result<std::string> validate_locale_code(std::string_view code);

// Every readable workspace of `directory` sorted by id; the default workspace written to
// "default.json" when none reads. Fails when the folder cannot be made or listed, or the seed
// cannot be written.
base::Result<std::vector<WorkspaceDto>> load_or_seed_workspaces(
    const std::filesystem::path& directory);
// Every readable locale of `directory` sorted by code; never fails (a missing folder is empty).
std::vector<CustomLocale> load_saved_locales(const std::filesystem::path& directory);

// Writes "<id>.json" (or "<code>.json") whole through a temporary sibling.
base::Result<void> save_workspace(const std::filesystem::path& directory,
                                  const WorkspaceDto& workspace);
base::Result<void> save_custom_locale(const std::filesystem::path& directory,
                                      const CustomLocale& locale);

WorkspaceDto default_workspace();

}  // namespace varmello::profile
