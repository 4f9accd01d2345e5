/*
 * Keeps roles and role assignments in two SQLite tables and converts their rows to and from the
 * record types. Reads go through one shared SELECT per table; writes bind a whole record to named
 * parameters. Listing, getting or upserting a role first seeds an empty role table, while the
 * assignment functions and delete_role do not. An upsert replaces the whole row, carries over its
 * creation time and returns the row as read back. Each function takes the database lock itself, so
 * a call from one to another is made with the lock released.
 */
#include "vault/roles/role_store.h"

#include <array>
#include <cstdint>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/roles/builtin_roles.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Negative stored numbers read as 0; a value of another type still fails the row.
constexpr std::string_view kRoleSelect =
    "SELECT id, name, description, color, subject_type, machine_access_level, "
    "storage_scope_kind, storage_targets_json, storage_actions_json, ai_model_allowed, "
    "ai_allowed_models_json, CASE WHEN typeof(ai_daily_token_limit) = 'integer' AND "
    "ai_daily_token_limit < 0 THEN 0 ELSE ai_daily_token_limit END AS ai_daily_token_limit, "
    "CASE WHEN typeof(ai_monthly_token_limit) = 'integer' AND ai_monthly_token_limit < 0 THEN 0 "
    "ELSE ai_monthly_token_limit END AS ai_monthly_token_limit, channel_perms_json, "
    "allowed_modules_json, allowed_widgets_json, "
    "CASE WHEN typeof(created_at_ms) = 'integer' AND created_at_ms < 0 THEN 0 ELSE created_at_ms "
    "END AS created_at_ms, "
    "CASE WHEN typeof(updated_at_ms) = 'integer' AND updated_at_ms < 0 THEN 0 ELSE updated_at_ms "
    "END AS updated_at_ms FROM role_definitions ";

// Like the role SELECT, this ends in a space so that a WHERE or ORDER BY can be appended. The
// aliases keep the column names for the record reader, and SQLite resolves ORDER BY to them, so
// negative times also sort as 0.
constexpr std::string_view kAssignmentSelect =
    "SELECT id, role_id, subject_type, subject_id, subject_label, machine_ids_json, "
    "workspace_ids_json, channel_ids_json, granted_by, notes, "
    "CASE WHEN typeof(created_at_ms) = 'integer' AND created_at_ms < 0 THEN 0 ELSE created_at_ms "
    "END AS created_at_ms, "
    "CASE WHEN typeof(updated_at_ms) = 'integer' AND updated_at_ms < 0 THEN 0 ELSE updated_at_ms "
    "END AS updated_at_ms FROM role_assignments ";

// The JSON columns read leniently: a list that does not parse stays empty, permissions that do
// not parse stay all false.
constexpr std::array<std::string_view, 6> kRoleLenient = {"storage_targets",   "storage_actions",
                                                          "ai_allowed_models", "channel_perms",
                                                          "allowed_modules",   "allowed_widgets"};
// These are member names of the record, without the `_json` of the columns.
constexpr std::array<std::string_view, 3> kAssignmentLenient = {"machine_ids", "workspace_ids",
                                                                "channel_ids"};

// Begins at INTO so that the caller picks the verb: seeding uses a plain INSERT, upsert_role uses
// INSERT OR REPLACE.
constexpr std::string_view kRoleInsert =
    "INTO role_definitions (id, name, description, color, subject_type, machine_access_level, "
    "storage_scope_kind, storage_targets_json, storage_actions_json, ai_model_allowed, "
    "ai_allowed_models_json, ai_daily_token_limit, ai_monthly_token_limit, channel_perms_json, "
    "allowed_modules_json, allowed_widgets_json, created_at_ms, updated_at_ms) VALUES (:id, "
    ":name, :description, :color, :subject_type, :machine_access_level, :storage_scope_kind, "
    ":storage_targets_json, :storage_actions_json, :ai_model_allowed, :ai_allowed_models_json, "
    ":ai_daily_token_limit, :ai_monthly_token_limit, :channel_perms_json, :allowed_modules_json, "
    ":allowed_widgets_json, :created_at_ms, :updated_at_ms)";

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Text made only of white space counts as empty and takes the fallback.
std::string trimmed_or(std::string_view text, std::string_view fallback) {
  std::string value = trimmed(text);
  return value.empty() ? std::string(fallback) : value;
}

// A given id is kept in trimmed form; a missing or blank one is replaced by a new id that starts
// with `prefix`.
std::string id_or_new(const std::optional<std::string>& id, std::string_view prefix) {
  std::string value = id ? trimmed(*id) : std::string();
  return value.empty() ? base::new_prefixed_id(prefix) : value;
}

// `where` is the fixed tail of the statement, a WHERE or an ORDER BY, and is joined to the SQL as
// text. Values from callers must go in through `id`, which is bound.
base::Result<std::vector<RoleDefinitionDto>> query_roles(VaultManager& vault,
                                                         std::string_view where,
                                                         std::string_view id) {
  // Declared before the statement, so it is destroyed after it and the lock is held until the rows
  // are read and the statement is closed.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement =
      TRY(lock.connection().prepare(std::string(kRoleSelect) + std::string(where)));
  // The ORDER BY tail has no placeholder, and `id` is then ignored.
  if (statement.parameter_count() > 0) TRY(statement.bind_all(id));
  return db::read_all_rows<RoleDefinitionDto>(statement, kRoleLenient);
}

// The creation time of row `id` in `table`, or `now` when there is none.
base::Result<std::uint64_t> kept_creation_time(db::Connection& connection, std::string_view table,
                                               std::string_view id, std::uint64_t now) {
  // A table name cannot be a bound parameter in SQL, so it is joined in; the callers pass
  // literals.
  db::Statement statement =
      TRY(connection.prepare("SELECT created_at_ms FROM " + std::string(table) + " WHERE id=?1"));
  TRY(statement.bind_all(id));
  if (!TRY(statement.step())) return now;
  // Clamped before the cast, as the SELECTs do: a stored -1 would otherwise become
  // 18446744073709551615.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, TRY(statement.column_int64(0))));
}

}  // namespace

// Cheap to call again, since a table with at least one role returns after the count. Deleting the
// last role makes the table empty, so the next role read brings the built-in five back.
base::Result<void> ensure_default_roles_seeded(VaultManager& vault) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The count and the inserts run under the same lock.
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM role_definitions")) > 0) return base::ok();
  // All five or none: a table left with some of them would never be seeded again.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // Copied by value so that the times can be set. All five share one `now`, so list_roles orders
  // them among themselves by name.
  for (RoleDefinitionDto role : builtin_roles()) {
    role.created_at_ms = now;
    role.updated_at_ms = now;
    TRY(db::execute_record(connection, "INSERT " + std::string(kRoleInsert), role));
  }
  return transaction.commit();
}

// Seeding releases its lock before the query takes a new one. Name and then rowid settle the order
// of roles with the same creation time.
base::Result<std::vector<RoleDefinitionDto>> list_roles(VaultManager& vault) {
  TRY(ensure_default_roles_seeded(vault));
  return query_roles(vault, "ORDER BY created_at_ms ASC, name ASC, rowid ASC", "");
}

base::Result<std::optional<RoleDefinitionDto>> get_role(VaultManager& vault, std::string_view id) {
  TRY(ensure_default_roles_seeded(vault));
  auto roles = TRY(query_roles(vault, "WHERE id=?1", id));
  // An unknown id is not an error: the result succeeds with an empty optional.
  if (roles.empty()) return std::optional<RoleDefinitionDto>();
  return std::optional<RoleDefinitionDto>(std::move(roles.front()));
}

base::Result<RoleDefinitionDto> upsert_role(VaultManager& vault, std::optional<std::string> id,
                                            const UpsertRoleReq& request) {
  // Must come before the write. If the first role went into an empty table, the count would be 1
  // from then on and the built-in roles would never be added.
  TRY(ensure_default_roles_seeded(vault));
  std::string name = trimmed(request.name);
  // Checked after trimming, so a name of spaces is refused too, before anything is written for
  // this role.
  if (name.empty()) return base::Error::invalid("Role name cannot be empty");
  const std::uint64_t now = vault.now_ms();
  // Nothing is merged with an existing row: a member the request left out overwrites the stored
  // value with its default. Blank colour, subject type, access level and scope take the fallbacks
  // given here; a blank description stays empty.
  RoleDefinitionDto role{
      .id = id_or_new(id, "role_"),
      .name = std::move(name),
      .description = trimmed(request.description),
      .color = trimmed_or(request.color, "#2563EB"),
      .subject_type = trimmed_or(request.subject_type, "employee"),
      .machine_access_level = trimmed_or(request.machine_access_level, "read_all"),
      .storage_scope_kind = trimmed_or(request.storage_scope_kind, "specific_drives"),
      .storage_targets = request.storage_targets,
      .storage_actions = request.storage_actions,
      .ai_model_allowed = request.ai_model_allowed,
      .ai_allowed_models = request.ai_allowed_models,
      .ai_daily_token_limit = request.ai_daily_token_limit,
      .ai_monthly_token_limit = request.ai_monthly_token_limit,
      .channel_perms = request.channel_perms,
      .allowed_modules = request.allowed_modules,
      .allowed_widgets = request.allowed_widgets,
      .updated_at_ms = now,
  };
  {
    // Held only for this block, because get_role below takes the lock itself.
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    // Has to be read before the write, as INSERT OR REPLACE deletes the old row and its creation
    // time with it.
    role.created_at_ms =
        TRY(kept_creation_time(lock.connection(), "role_definitions", role.id, now));
    TRY(db::execute_record(lock.connection(), "INSERT OR REPLACE " + std::string(kRoleInsert),
                           role));
  }
  // Returns what the table now holds, read by the same rules as other reads. The lock was released
  // in between, so the row may be gone by then, which is reported as an internal error.
  auto stored = TRY(get_role(vault, role.id));
  if (!stored) return base::Error::internal("Failed to read upserted role");
  return std::move(*stored);
}

base::Result<bool> delete_role(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The role and its assignments go together or not at all.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute("DELETE FROM role_definitions WHERE id=?1", id));
  // Taken before the next DELETE, which would overwrite the count with the number of assignments
  // removed.
  const bool deleted = connection.changes() > 0;
  // Runs even when no role row was found, so assignments left for that id are removed while the
  // result is false.
  TRY(connection.execute("DELETE FROM role_assignments WHERE role_id=?1", id));
  TRY(transaction.commit());
  return deleted;
}

// The access decision relies on this order, since it takes the first match. Rowid separates
// assignments saved in the same millisecond, putting the higher one first.
base::Result<std::vector<RoleAssignmentDto>> list_role_assignments(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      std::string(kAssignmentSelect) + "ORDER BY updated_at_ms DESC, rowid DESC"));
  return db::read_all_rows<RoleAssignmentDto>(statement, kAssignmentLenient);
}

base::Result<RoleAssignmentDto> upsert_role_assignment(VaultManager& vault,
                                                       const UpsertRoleAssignmentReq& request) {
  const std::uint64_t now = vault.now_ms();
  // Text is trimmed, but the three id lists are stored as given. The new update time puts this
  // assignment ahead of older ones for the same subject, even when it replaces an existing row.
  RoleAssignmentDto assignment{
      .id = id_or_new(request.id, "asgn_"),
      .role_id = trimmed(request.role_id),
      .subject_type = trimmed(request.subject_type),
      .subject_id = trimmed(request.subject_id),
      .subject_label = trimmed(request.subject_label),
      .machine_ids = request.machine_ids,
      .workspace_ids = request.workspace_ids,
      .channel_ids = request.channel_ids,
      .granted_by = trimmed(request.granted_by),
      .notes = trimmed(request.notes),
      .updated_at_ms = now,
  };
  // Unlike in upsert_role, one lock covers the lookup, the write and the read-back, so the row
  // returned is the one just written.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Read first for the same reason as in upsert_role: the replacement discards the old row.
  assignment.created_at_ms =
      TRY(kept_creation_time(connection, "role_assignments", assignment.id, now));
  TRY(db::execute_record(
      connection,
      "INSERT OR REPLACE INTO role_assignments (id, role_id, subject_type, subject_id, "
      "subject_label, machine_ids_json, workspace_ids_json, channel_ids_json, granted_by, notes, "
      "created_at_ms, updated_at_ms) VALUES (:id, :role_id, :subject_type, :subject_id, "
      ":subject_label, :machine_ids_json, :workspace_ids_json, :channel_ids_json, :granted_by, "
      ":notes, :created_at_ms, :updated_at_ms)",
      assignment));
  db::Statement statement = TRY(connection.prepare(std::string(kAssignmentSelect) + "WHERE id=?1"));
  TRY(statement.bind_all(assignment.id));
  auto stored = TRY(db::read_first_row<RoleAssignmentDto>(statement, kAssignmentLenient));
  // Reached only if the row just written cannot be found again under its id.
  if (!stored) return base::Error::not_found("Query returned no rows");
  return std::move(*stored);
}

// Returns false, not an error, when no assignment has this id. The change count is read while the
// lock is still held, so it belongs to this DELETE.
base::Result<bool> delete_role_assignment(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM role_assignments WHERE id=?1", id));
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
