#include "vault/contacts/crm_catalogs.h"

#include <array>

#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

base::Result<std::vector<ContactGroupCatalogDto>> list_contact_groups(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, name, color, icon, description, created_at_ms, updated_at_ms "
      "FROM contact_groups_catalog ORDER BY name ASC"));
  std::vector<ContactGroupCatalogDto> groups;
  db::visit_readable_rows<ContactGroupCatalogDto>(
      statement, [&](ContactGroupCatalogDto&& group) { groups.push_back(std::move(group)); });
  return groups;
}

base::Result<std::vector<ContactCustomFieldDefDto>> list_custom_field_defs(VaultManager& vault) {
  static constexpr std::array<std::string_view, 1> kLists = {"options"};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, entity_scope, key, label, field_type, options_json, required, sort_order, "
      "created_at_ms, updated_at_ms FROM contact_custom_field_defs "
      "ORDER BY sort_order ASC, label ASC"));
  std::vector<ContactCustomFieldDefDto> defs;
  db::visit_readable_rows<ContactCustomFieldDefDto>(
      statement, [&](ContactCustomFieldDefDto&& def) { defs.push_back(std::move(def)); }, kLists);
  return defs;
}

}  // namespace varmello::vault
