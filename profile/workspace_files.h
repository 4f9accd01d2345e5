#pragma once
// The workspaces directory and the custom locales directory: one pretty JSON file per record,
// named by its id or code. The workspace routes, the locale routes and the profile (its
// assembly, import and pull) all go through these functions, so writes of this process to one
// directory take turns. The workspaces directory always yields at least one workspace: a load
// that finds no readable record writes the default workspace "default.json" first. Every
// operation reads the directory afresh (no cache); the calls block: run them on the blocking
// pool.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "profile/json_record_folder.h"
#include "profile/workspace_records.h"

namespace varmello::profile {

// The host name of the identity service's web application, named by the default workspace.
inline constexpr std::string_view kIdentityWebHost = "id.quendrial.app";

// Trimmed, 1 to 48 ASCII letters, digits, "-" or "_", lower-cased. Fails with "Invalid
// workspace id '{}'" quoting the input as received.
base::Result<std::string> validate_workspace_id(std::string_view id);

// The default workspace, stamped `now_ms`.
WorkspaceDto default_workspace(std::uint64_t now_ms);

// Record files the loads below cannot take (not readable now, not UTF-8, or not the record) are
// left out and left in place, with a warning, and added to `skipped` when given. A file with
// keys this version does not know is no such file: its record is read, and a save of its id
// writes those keys back.

// Every workspace file that reads as a WorkspaceDto, sorted by id (stable); seeds
// "default.json" when none does (when a skipped "default.json" is there, the default is answered
// without being written over it). Fails when the directory cannot be created or listed, or the
// default cannot be written. Never returns an empty list.
base::Result<std::vector<WorkspaceDto>> load_or_seed_workspaces(
    const std::filesystem::path& dir, SkippedRecordFiles* skipped = nullptr);

// Writes the record to "<id>.json" (the id as validated) through "<id>.json.tmp". A damaged file
// of that name is set aside first; keys of another version in a sound one are kept.
base::Result<void> save_workspace(const std::filesystem::path& dir, const WorkspaceDto& workspace);

// Removes "<id>.json" unless it is the last readable workspace ("At least one workspace must
// remain"); a missing file is no error.
base::Result<void> delete_workspace(const std::filesystem::path& dir, std::string_view id);

// Trimmed, 2 to 16 ASCII letters, digits, "-" or "_", lower-cased. Fails with "Invalid locale
// code '{}' (expected 2-16 alphanumeric/-/_ chars)" quoting the input as received.
base::Result<std::string> validate_locale_code(std::string_view code);

// Every readable catalogue of the folder, sorted by code (stable); never fails: an unlistable
// folder gives an empty list, an unreadable file is left out.
std::vector<CustomLocale> load_saved_locales(const std::filesystem::path& dir,
                                             SkippedRecordFiles* skipped = nullptr);

// The same scan, for the list route: a missing folder is an empty list, but a folder that exists
// and cannot be listed is an error.
base::Result<std::vector<CustomLocale>> list_saved_locales(const std::filesystem::path& dir,
                                                           SkippedRecordFiles* skipped = nullptr);

// Writes (creates or replaces) "<code>.json" through "<code>.json.tmp", creating the folder, as
// save_workspace does.
// The caller passes a code that passed validate_locale_code.
base::Result<void> save_custom_locale(const std::filesystem::path& dir, const CustomLocale& locale);

// Removes "<code>.json"; a missing file (or folder) is no error.
base::Result<void> delete_custom_locale(const std::filesystem::path& dir, std::string_view code);

}  // namespace varmello::profile
