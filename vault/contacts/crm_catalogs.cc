/*
 * Reads and writes the two catalogue tables through SQL on the vault's locked database connection.
 * A save first cleans the request's text, then settles the id, looks up the stored creation time
 * and replaces the row whole. Lookup and write share one lock, so the answer of the lookup still
 * holds when the row is written. The saves return the record as bound to the write, without
 * reading it back. Both deletes go through one helper that differs only in the table name.
 */
#include "vault/contacts/crm_catalogs.h"

#include <algorithm>
#include <array>

#include "base/ids.h"
#include "base/text.h"
#include "vault/contacts/matching_keys.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

base::Result<std::vector<ContactGroupCatalogDto>> list_contact_groups(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // NOCASE folds ASCII letters only and compares other characters by their bytes, so "anna" and
  // "Anna" sort together while "Őr" comes after "zebra".
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, name, color, icon, description, created_at_ms, updated_at_ms "
      "FROM contact_groups_catalog ORDER BY name COLLATE NOCASE ASC"));
  std::vector<ContactGroupCatalogDto> groups;
  TRY(db::visit_readable_rows<ContactGroupCatalogDto>(
      statement, [&](ContactGroupCatalogDto&& group) { groups.push_back(std::move(group)); }));
  return groups;
}

base::Result<std::vector<ContactCustomFieldDefDto>> list_custom_field_defs(VaultManager& vault) {
  // The table holds the `options` list in the column `options_json`; this array names that list
  // field for the row reader.
  static constexpr std::array<std::string_view, 1> kLists = {"options"};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // The rowid settles ties, so definitions with equal position and label keep one order from call
  // to call.
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT id, entity_scope, key, label, field_type, options_json, required, sort_order, "
      "created_at_ms, updated_at_ms FROM contact_custom_field_defs "
      "ORDER BY sort_order ASC, label ASC, rowid ASC"));
  std::vector<ContactCustomFieldDefDto> defs;
  TRY(db::visit_readable_rows<ContactCustomFieldDefDto>(
      statement, [&](ContactCustomFieldDefDto&& def) { defs.push_back(std::move(def)); }, kLists));
  return defs;
}

namespace {

// Gives no value when the id is not stored, which the saves turn into the current time. A table
// name cannot be a bound parameter and is joined into the SQL, so `table` must be a constant of
// this code, never text from a request.
base::Result<std::optional<std::uint64_t>> created_at(db::Connection& connection,
                                                      std::string_view table,
                                                      const std::string& id) {
  db::Statement statement =
      TRY(connection.prepare("SELECT created_at_ms FROM " + std::string(table) + " WHERE id=?1"));
  TRY(statement.bind_all(id));
  if (!TRY(statement.step())) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(TRY(statement.column_int64(0))));
}

// `table` is joined into the SQL here too and must be a constant; the id is bound.
base::Result<bool> delete_row(VaultManager& vault, std::string_view table, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement =
      TRY(lock.connection().prepare("DELETE FROM " + std::string(table) + " WHERE id=?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // An id that is not stored is no error: the answer is then false. The count belongs to the
  // connection's latest change, so it is read before the lock is released.
  return lock.connection().changes() > 0;
}

}  // namespace

// Without an id, a request for "friends" beside a stored "Friends" rewrites that entry: it keeps
// its id and creation time and takes the new spelling. With an id, only exactly the same name
// under another id is a conflict, so "friends" is then accepted beside "Friends".
base::Result<ContactGroupCatalogDto> upsert_contact_group(
    VaultManager& vault, const UpsertContactGroupCatalogReq& request) {
  ContactGroupCatalogDto group{.name = trimmed_text(request.name),
                               .color = trimmed_or(request.color, "#2563eb"),
                               .icon = trimmed_or(request.icon, "users"),
                               .description = trimmed_text(request.description)};
  // Checked after trimming, so a name of spaces alone is refused too, and before the database is
  // locked.
  if (group.name.empty()) return base::Error::invalid("Group name cannot be empty");
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The entry of exactly this name comes first: the write below replaces any other entry that
  // holds the name, so taking one that differs only in letter case would delete that entry.
  db::Statement same_name = TRY(connection.prepare(
      "SELECT id FROM contact_groups_catalog WHERE lower(name)=lower(?1) "
      "ORDER BY name=?1 DESC LIMIT 1"));
  TRY(same_name.bind_all(group.name));
  std::optional<std::string> existing;
  if (TRY(same_name.step())) existing = TRY(same_name.column_text(0));
  // A blank id counts as no id. Any other is used as it was sent, and one not stored yet creates
  // an entry under that id.
  if (request.id && !blank_text(*request.id)) {
    group.id = *request.id;
    db::Statement other = TRY(
        connection.prepare("SELECT count(*) FROM contact_groups_catalog WHERE name=?1 AND id!=?2"));
    TRY(other.bind_all(group.name, group.id));
    if (TRY(other.step()) && TRY(other.column_int64(0)) > 0) {
      return base::Error::conflict("A group with this name already exists: " + group.name);
    }
  } else {
    group.id = existing ? *existing : base::new_prefixed_id("cgrp_");
  }
  // Must be read before the write, which removes the old row along with its creation time. An
  // entry created at 1000 and saved again at 5000 ends with 1000 and 5000; a new one gets 5000 for
  // both.
  group.created_at_ms =
      TRY(created_at(connection, "contact_groups_catalog", group.id)).value_or(now);
  group.updated_at_ms = now;
  // The whole row is replaced, not merged: a request that leaves out the description stores an
  // empty one, whatever was there before.
  db::Statement write = TRY(connection.prepare(
      "INSERT OR REPLACE INTO contact_groups_catalog (id, name, color, icon, description, "
      "created_at_ms, updated_at_ms) VALUES (:id, :name, :color, :icon, :description, "
      ":created_at_ms, :updated_at_ms)"));
  TRY(db::bind_record(write, group));
  TRY(write.run());
  return group;
}

base::Result<bool> delete_contact_group(VaultManager& vault, std::string_view id) {
  return delete_row(vault, "contact_groups_catalog", id);
}

// No stored definition is looked up by label or key: a request without an id gets a new id even
// when its label is already in use. Changing a definition therefore takes its id.
base::Result<ContactCustomFieldDefDto> upsert_custom_field_def(
    VaultManager& vault, const UpsertContactCustomFieldDefReq& request) {
  const std::string label = trimmed_text(request.label);
  if (label.empty()) return base::Error::invalid("Custom field label cannot be empty");
  // "text" is missing from the list because it is the fallback: " Email " becomes "email", while
  // an unknown type such as "colour" is stored as "text" instead of being refused.
  static constexpr std::string_view kTypes[] = {"url",    "date",   "email",   "number",
                                                "select", "secret", "checkbox"};
  const std::string scope = base::ascii_lowercase(trimmed_text(request.entity_scope));
  const std::string type = base::ascii_lowercase(trimmed_text(request.field_type));
  // An unknown scope widens to "both" in the same way, so "Person" gives "person" and "team" gives
  // "both". The options are kept for every field type, not just for "select".
  ContactCustomFieldDefDto def{
      .id = request.id && !blank_text(*request.id) ? *request.id : base::new_prefixed_id("cf_"),
      .entity_scope = scope == "person" || scope == "company" ? scope : "both",
      .key = sanitize_custom_key(request.key, label),
      .label = label,
      .field_type =
          std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes) ? type : "text",
      .options = request.options,
      .required = request.required,
      .sort_order = request.sort_order,
  };
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  def.created_at_ms =
      TRY(created_at(connection, "contact_custom_field_defs", def.id)).value_or(now);
  def.updated_at_ms = now;
  // A replaced row is inserted anew with a new rowid, so saving a definition again can move it
  // behind others of the same position and label in the list.
  db::Statement write = TRY(connection.prepare(
      "INSERT OR REPLACE INTO contact_custom_field_defs (id, entity_scope, key, label, "
      "field_type, options_json, required, sort_order, created_at_ms, updated_at_ms) VALUES "
      "(:id, :entity_scope, :key, :label, :field_type, :options_json, :required, :sort_order, "
      ":created_at_ms, :updated_at_ms)"));
  TRY(db::bind_record(write, def));
  TRY(write.run());
  return def;
}

// Removes the definition's row alone; no statement here touches the values that people and
// companies hold under its key.
base::Result<bool> delete_custom_field_def(VaultManager& vault, std::string_view id) {
  return delete_row(vault, "contact_custom_field_defs", id);
}

}  // namespace varmello::vault
