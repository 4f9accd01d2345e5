/*
 * Turns the redaction's findings into one entity mapping per distinct person and, on request, ties
 * each mapping to a contact. The findings are walked once, and every pseudonymous id is derived
 * from the trimmed name and the session salt. With syncing on, the contacts are listed once before
 * the walk; the helper searches that list and adds what it creates, so a later entry can match a
 * contact made for an earlier one. A vault error ends the walk and is passed to the caller.
 */
#include "anonymise/entity_contacts.h"

#include <set>
#include <string>

#include "base/text.h"
#include "vault/anonymisation/anon_codes.h"
#include "vault/contacts/contact_store.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/vault_manager.h"

namespace varmello::anonymise {

namespace {

constexpr std::string_view kIdNotePrefix = "Palquinder ID: ";

base::Result<std::pair<std::string, bool>> find_or_create_contact(
    vault::VaultManager& vault, std::vector<vault::ContactDto>& known, const std::string& name,
    const std::string& anon_id) {
  const std::string id_line = std::string(kIdNotePrefix) + anon_id;
  const std::string lowered = base::unicode_lowercase(name);
  for (const vault::ContactDto& contact : known) {
    // The first contact in list order that meets either test wins, so a name match early in the
    // list comes before an id match further down.
    if (contact.notes.find(id_line) != std::string::npos ||
        base::unicode_lowercase(contact.name) == lowered) {
      return std::pair{contact.id, false};
    }
  }
  vault::ContactDto created = TRY(vault::upsert_contact(
      vault, vault::UpsertContactReq{.name = name, .notes = id_line + "\npalquinder"}));
  known.push_back(created);
  return std::pair{created.id, true};
}

}  // namespace

base::Result<EntityMappings> map_found_people(
    vault::VaultManager& vault, const std::vector<vault::PiiRedactionEntry>& token_map,
    bool sync_to_contacts) {
  EntityMappings result;
  const vault::SecretKey salt_key = vault::pii_session_salt(vault);
  const std::array<std::uint8_t, 32>& salt = salt_key.array();
  std::vector<vault::ContactDto> known;
  if (sync_to_contacts) known = TRY(vault::list_contacts(vault));
  std::set<std::string> seen;
  for (const vault::PiiRedactionEntry& entry : token_map) {
    if (entry.kind != vault::pii_kind::kPerson) continue;
    const std::string name(base::trim_white_space(entry.original));
    // The insert reports false for a name already met: of "Anna" and " ANNA " only the first gives
    // a mapping, with its own token and spelling.
    if (name.empty() || !seen.insert(base::unicode_lowercase(name)).second) continue;
    vault::AnonimEntityMapping mapping{
        .token = entry.token,
        .anon_id = vault::stable_anon_code("QV-CID", name, salt),
        .entity_kind = "person",
        .field_kind = "PERSON",
        .masked_preview = vault::mask_preview(name),
        .original = name,
    };
    if (sync_to_contacts) {
      auto [contact_id, created] = TRY(find_or_create_contact(vault, known, name, mapping.anon_id));
      mapping.contact_id = contact_id;
      if (created) ++result.contacts_created;
    }
    result.mappings.push_back(std::move(mapping));
  }
  return result;
}

}  // namespace varmello::anonymise
