#include "vault/projects/project_folder_roots.h"

#include <utility>

#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {

base::Result<std::vector<std::string>> project_folder_uris(VaultManager& vault) {
  VaultShared& shared = vault.shared_state();
  // Read before the rows: a change that lands after this read bumps past it, so a list read
  // with an older generation is never kept as current.
  const std::uint64_t generation = shared.project_folders_generation.load();
  {
    std::lock_guard lock(shared.project_folders_mutex);
    if (shared.project_folder_uris && shared.project_folder_uris->first == generation) {
      return shared.project_folder_uris->second;
    }
  }
  std::vector<std::string> uris;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Statement statement = TRY(lock.connection().prepare(
        "SELECT f.uri FROM project_folders f JOIN projects p ON p.id = f.project_id "
        "ORDER BY p.id ASC, f.created_at_ms ASC, f.rowid ASC"));
    while (TRY(statement.step())) uris.push_back(TRY(statement.column_text(0)));
  }
  std::lock_guard lock(shared.project_folders_mutex);
  if (shared.project_folders_generation.load() == generation) {
    shared.project_folder_uris.emplace(generation, uris);
  }
  return uris;
}

void project_folders_changed(VaultManager& vault) {
  vault.shared_state().project_folders_generation.fetch_add(1);
}

}  // namespace varmello::vault
