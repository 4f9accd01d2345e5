/*
 * Writes, lists and deletes log entries for one person or company, and copies a follow-up time
 * onto the entity's own row. Each function holds the storage lock until it returns, so its
 * statements run on one connection under one lock. The entity kind is reduced to a
 * company-or-person flag, which picks both the stored kind text and the table to touch. Failures
 * come back through TRY, except for the follow-up update, whose outcome is dropped.
 */
#include "vault/contacts/interactions.h"

#include "base/ids.h"
#include "base/text.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/merge.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The fallback is returned as given, not lowered, so callers pass it in lower case: with the
// fallback "note", " Call " gives "call" and "  " gives "note".
std::string lowered_or(std::string_view text, std::string_view fallback) {
  const std::string trimmed = trimmed_text(text);
  return trimmed.empty() ? std::string(fallback) : base::ascii_lowercase(trimmed);
}

}  // namespace

base::Result<ContactInteractionDto> add_contact_interaction(
    VaultManager& vault, const CreateContactInteractionReq& request) {
  const std::string entity_id = trimmed_text(request.entity_id);
  if (entity_id.empty()) return base::Error::invalid("Entity ID is required");
  // Everything but "company" (in any ASCII case) counts as a person. Only the two fixed texts are
  // written, which lets the list query compare the column exactly.
  const bool company = is_company_kind(request.entity_kind);
  const std::uint64_t now = vault.now_ms();
  ContactInteractionDto entry{
      .id = base::new_prefixed_id("cint_"),
      .entity_kind = company ? "company" : "person",
      .entity_id = entity_id,
      .kind = lowered_or(request.kind, "note"),
      .direction = lowered_or(request.direction, "outbound"),
      .subject = trimmed_text(request.subject),
      .body = trimmed_text(request.body),
      .occurred_at_ms = request.occurred_at_ms == 0 ? now : request.occurred_at_ms,
      .next_followup_ms = request.next_followup_ms,
      .created_by = trimmed_text(request.created_by),
      .created_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Statement insert = TRY(connection.prepare(
      "INSERT INTO contact_interactions (id, entity_kind, entity_id, kind, direction, subject, "
      "body, occurred_at_ms, next_followup_ms, created_by, created_at_ms) VALUES (:id, "
      ":entity_kind, :entity_id, :kind, :direction, :subject, :body, :occurred_at_ms, "
      ":next_followup_ms, :created_by, :created_at_ms)"));
  TRY(db::bind_record(insert, entry));
  TRY(insert.run());
  if (entry.next_followup_ms != 0) {
    // The entry stays logged whether or not the entity takes the follow-up.
    if (company) {
      // A company also gets a new update time, while the contacts statement sets the follow-up
      // alone. An ID that matches no row updates nothing and raises no error.
      if (auto update = connection.prepare(
              "UPDATE companies SET next_followup_ms=?1, updated_at_ms=?2 WHERE id=?3")) {
        if (update->bind_all(entry.next_followup_ms, now, entity_id)) (void)update->run();
      }
    } else if (auto update =
                   connection.prepare("UPDATE contacts SET next_followup_ms=?1 WHERE id=?2")) {
      if (update->bind_all(entry.next_followup_ms, entity_id)) (void)update->run();
    }
  }
  return entry;
}

base::Result<std::vector<ContactInteractionDto>> list_contact_interactions(
    VaultManager& vault, std::string_view entity_kind, std::string_view entity_id) {
  const bool company = is_company_kind(entity_kind);
  const std::string id = trimmed_text(entity_id);
  // A blank ID gives an empty list before the lock is taken, whereas adding an entry rejects it.
  if (id.empty()) return std::vector<ContactInteractionDto>{};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The entity and the profiles merged directly into it; the newest 300 of their own entries
  // (not of every entity of the kind, which would hide an entity's older entries).
  db::Statement statement = TRY(connection.prepare(
      std::string(
          "SELECT id, entity_kind, entity_id, kind, direction, subject, body, occurred_at_ms, "
          "next_followup_ms, created_by, created_at_ms FROM contact_interactions "
          "WHERE entity_kind=?1 AND (entity_id=?2 OR entity_id IN (SELECT id FROM ") +
      (company ? "companies" : "contacts") +
      " WHERE merged_into_id=?2)) ORDER BY occurred_at_ms DESC, created_at_ms DESC, rowid DESC "
      "LIMIT 300"));
  // ?2 stands twice in the query but is one parameter, so two values fill it.
  TRY(statement.bind_all(company ? "company" : "person", id));
  std::vector<ContactInteractionDto> entries;
  TRY(db::visit_readable_rows<ContactInteractionDto>(
      statement, [&](ContactInteractionDto&& entry) { entries.push_back(std::move(entry)); }));
  return entries;
}

base::Result<bool> delete_contact_interaction(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement =
      TRY(lock.connection().prepare("DELETE FROM contact_interactions WHERE id=?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // The count belongs to the latest statement on the connection, so it is read while the lock is
  // still held. It is false for an unknown ID.
  return lock.connection().changes() > 0;
}

}  // namespace varmello::vault
