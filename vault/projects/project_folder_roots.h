#pragma once
// The location texts of every project's folder links, kept in memory per vault: the MCP file
// sandbox asks for them on every file check, and reading every project for them made a check
// cost a whole project listing. Every writer of projects or folder links in this process marks
// the list stale while it holds the database lock (or after its commit), so a folder linked a
// moment ago is in the next answer.

#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::vault {

class VaultManager;

// Folder locations of existing projects (projects by id, each one's folders oldest first).
base::Result<std::vector<std::string>> project_folder_uris(VaultManager& vault);

// Marks the kept list stale.
void project_folders_changed(VaultManager& vault);

}  // namespace varmello::vault
