#pragma once
// The folders that hold the service's own files: its configuration folder (settings, secrets,
// the LAN bridge's PIN, partner grants, tokens), every data folder it was started with, the
// folder-sync settings folder (the device key), the configuration folders under the home folder
// that hold an installation's data (the legacy one too) even when this run uses another, the
// crash report's folder and the API token's file when the program keeps its token in one. Agents,
// LAN bridge sessions, share links and the knowledge base's ingest refuse every path inside them,
// judged by canonical path rather than by file name, so a file added there later is covered too,
// and by their identity on the disk, so a second mount of a folder that holds them (a bind mount of
// the home folder, "/" mounted again) does not show them under a path no folder path matches.

#include <filesystem>
#include <string>
#include <vector>

#include "base/path_within.h"
#include "base/walled_folders.h"

namespace varmello::daemon {

struct AppState;

// The canonical forms of the service's own folders (a folder that does not exist yet is given
// as its absolute, lexically normal path). Never empty once the state is built.
std::vector<std::filesystem::path> service_own_folders(const AppState& state);

// The service's own folders with their identities, for a request that judges several paths.
base::WalledFolders service_folder_wall(const AppState& state);

// Whether `canonical_path` (already canonical) is one of the service's own folders, lies inside
// one, or holds one (a root above the service's files, such as "/" or the home folder that
// holds ".config", would expose them).
bool touches_service_folders(const AppState& state, const std::filesystem::path& canonical_path);

// Whether `canonical_path` is inside (or is) one of the service's own folders. Use this for a
// single file; use touches_service_folders for a folder that becomes a root.
bool is_inside_service_folders(const AppState& state, const std::filesystem::path& canonical_path);

// The refusal of a file that would be saved into one of them, naming the folder it would have
// landed in (Hungarian with its English twin).
std::string save_into_service_folder_text(const std::filesystem::path& folder);

// For callers that hold the folder list already.
using base::path_is_within;

}  // namespace varmello::daemon
