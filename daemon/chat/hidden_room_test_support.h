#pragma once
// Tests: turns a stored private room into someone else's, as one replicated from another
// person's machine is. The creation route adds the local identity to a room's members; this
// names only a stranger, so the visibility rule hides the room unless its creator is local.

#include <string>

#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::daemon::testing {

inline bool make_room_someone_elses(vault::VaultManager& vault, const std::string& id) {
  auto lock = vault.lock_database(vault::DatabaseUser::vault_core);
  if (!lock) return false;
  return static_cast<bool>(lock->connection().execute(
      "UPDATE talk_channels SET participants_json='[\"Stranger\"]', "
      "target_meta_json='{\"member_ids\":[\"stranger@x.hu\"],\"visibility\":\"private\"}' "
      "WHERE id=?1",
      id));
}

}  // namespace varmello::daemon::testing
