#pragma once
// The workspaces directory: one pretty JSON file per workspace, named by its id. The directory
// always yields at least one workspace: a load that finds no readable record writes the default
// workspace "default.json" first. Every operation reads the directory afresh (no cache); the
// calls block: run them on the blocking pool.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "daemon/workspaces/workspace_records.h"

namespace varmello::daemon {

// The host name of the identity service's web application, named by the default workspace.
inline constexpr std::string_view kIdentityWebHost = "id.quendrial.app";

// Trimmed, 1 to 48 ASCII letters, digits, "-" or "_", lower-cased. Fails with "Invalid
// workspace id '{}'" quoting the input as received.
base::Result<std::string> validate_workspace_id(std::string_view id);

// The default workspace, stamped `now_ms`.
WorkspaceDto default_workspace(std::uint64_t now_ms);

// Every workspace file that reads as a WorkspaceDto, sorted by id (stable); seeds
// "default.json" when none does. Fails when the directory cannot be created or listed, or the
// default cannot be written. Never returns an empty list.
base::Result<std::vector<WorkspaceDto>> load_or_seed_workspaces(const std::filesystem::path& dir);

// Writes the record to "<id>.json" (the id as validated) through "<id>.json.tmp".
base::Result<void> save_workspace(const std::filesystem::path& dir, const WorkspaceDto& workspace);

// Removes "<id>.json" unless it is the last readable workspace ("At least one workspace must
// remain"); a missing file is no error.
base::Result<void> delete_workspace(const std::filesystem::path& dir, std::string_view id);

}  // namespace varmello::daemon
