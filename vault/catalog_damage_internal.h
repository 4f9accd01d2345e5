#pragma once
// The two steps of VaultManager::open for a damaged "catalog.db" (see catalog_recovery.h): the
// check and set-aside before SQLite opens the file, and the copy of what still reads into the
// fresh catalog after the schema bootstrap.

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "vault/catalog_recovery.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// Checks "catalog.db" in `vault_dir` (under the vault folder's lock, before any connection) and,
// when it is emptied or damaged, renames it with its "-wal" and "-shm" beside it. Nothing when
// the file is missing (a new vault) or opens; an error when a damaged file cannot be set aside
// (then it must be left alone rather than replaced).
base::Result<std::optional<CatalogRecovery>> set_damaged_catalog_aside(
    const std::filesystem::path& vault_dir);

// Copies the rows that read from the set-aside file into `fresh` (the new catalog, its schema in
// place) in one transaction, and counts them into `recovery`. A working copy beside it is read,
// never the set-aside file itself. A failure to copy is logged and leaves the fresh catalog as
// the bootstrap made it.
void salvage_catalog(db::Connection& fresh, CatalogRecovery& recovery);

}  // namespace varmello::vault
