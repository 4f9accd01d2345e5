/*
 * Reads and writes people kept as one row each in `contacts`, and the agents' rows of
 * `agent_contact_meta`. Reading starts from the contact list and joins the stored columns to it by
 * id, so an entry without a row still appears, with defaults. Writing trims a request into a full
 * row, checks its revision and upserts it. A seat change uses both: it finds the person in the
 * directory, stores the entry if it has no row, then updates the seat columns in the same
 * transaction. The `_conn` functions work on a connection the caller already holds; their
 * namesakes take the database lock and call them.
 */
#include "vault/contacts/people_directory.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/ids.h"
#include "base/record_revision.h"
#include "base/text.h"
#include "vault/contacts/contact_store.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/merged_children.h"
#include "vault/contacts/person_directory_rows.h"
#include "vault/db/record_rows.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Builds the SELECT from `kPersonColumns` with one column swapped for an expression. The text
// searched for must stand in `kPersonColumns` exactly, trailing comma included: otherwise `find`
// gives npos and `replace` throws `std::out_of_range`.
std::string person_select() {
  std::string columns(kPersonColumns);
  const std::string_view plain = "owner_contact_id, next_followup_ms,";
  // With two arguments SQLite's MAX works on the single row and is no aggregate: NULL and -5
  // become 0, 1700 stays 1700. The alias keeps the column's own name in the result.
  columns.replace(columns.find(plain), plain.size(),
                  "owner_contact_id, MAX(COALESCE(next_followup_ms, 0), 0) AS next_followup_ms,");
  return "SELECT id, " + columns + " FROM contacts ";
}

// Reads the stored columns into a map by id, so that the directory can look up each contact
// without a query of its own.
base::Result<std::unordered_map<std::string, PersonDirectoryDto>> stored_person_columns(
    db::Connection& connection) {
  db::Statement statement = TRY(connection.prepare(person_select()));
  std::unordered_map<std::string, PersonDirectoryDto> people;
  TRY(db::visit_readable_rows<PersonDirectoryDto>(
      statement, [&](PersonDirectoryDto&& person) { people[person.id] = std::move(person); },
      kLenientPersonFields));
  return people;
}

// Turns a request into the row to be stored: texts trimmed, three blank columns given defaults.
// The id goes in as passed, and `source` and the two times are left to the caller.
PersonDirectoryDto stored_form(const UpsertPersonDirectoryReq& request, std::string id) {
  PersonDirectoryDto row;
  row.id = std::move(id);
  row.name = trimmed_text(request.name);
  // Pairs of target and source. A field left out here would keep the new row's starting value, and
  // the upsert would write that over the stored one.
  for (auto [out, in] : {std::pair{&row.email, &request.email},
                         {&row.phone, &request.phone},
                         {&row.company, &request.company},
                         {&row.role_tag, &request.role_tag},
                         {&row.quendrial_id, &request.quendrial_id},
                         {&row.title, &request.title},
                         {&row.company_id, &request.company_id},
                         {&row.department, &request.department},
                         {&row.org_position, &request.org_position},
                         {&row.salutation, &request.salutation},
                         {&row.first_name, &request.first_name},
                         {&row.last_name, &request.last_name},
                         {&row.whatsapp, &request.whatsapp},
                         {&row.telegram, &request.telegram},
                         {&row.signal_handle, &request.signal_handle},
                         {&row.preferred_language, &request.preferred_language},
                         {&row.timezone, &request.timezone},
                         {&row.birthday, &request.birthday},
                         {&row.nameday, &request.nameday},
                         {&row.linkedin_url, &request.linkedin_url},
                         {&row.website, &request.website},
                         {&row.address, &request.address},
                         {&row.tax_id, &request.tax_id},
                         {&row.gdpr_legal_basis, &request.gdpr_legal_basis},
                         {&row.gdpr_consent_date, &request.gdpr_consent_date},
                         {&row.owner_contact_id, &request.owner_contact_id},
                         {&row.merged_into_id, &request.merged_into_id}}) {
    *out = trimmed_text(*in);
  }
  row.manager_contact_id = trimmed_text(request.manager_contact_id);
  // A person can't be their own manager: with id `cnt_1` and manager ` cnt_1 ` the trimmed text
  // equals the id and the manager is cleared.
  if (row.manager_contact_id == row.id) row.manager_contact_id.clear();
  row.gdpr_consent_status = trimmed_or(request.gdpr_consent_status, "unknown");
  row.crm_stage = trimmed_or(request.crm_stage, "active");
  row.deal_currency = trimmed_or(request.deal_currency, "HUF");
  row.notes = request.notes;
  row.organization_ids = request.organization_ids;
  row.tags = request.tags;
  row.groups = request.groups;
  row.extra_emails = request.extra_emails;
  row.extra_phones = request.extra_phones;
  // Anything but a JSON object, such as null or a list, is stored as an empty object, as
  // `apply_person_read_defaults` also does on reading.
  row.custom_fields =
      request.custom_fields.is_object() ? request.custom_fields : empty_json_object();
  row.deal_value = request.deal_value;
  row.next_followup_ms = request.next_followup_ms;
  return row;
}

// Derives columns, parameters and updates from one list, so that they can't drift apart. For `id,
// name` it gives the values `:id, :name` and the update `name=excluded.name`.
std::string upsert_statement() {
  std::string columns = "id, name, email, phone, company, role_tag, quendrial_id, notes, ";
  columns += kPersonColumns;
  std::string values;
  std::string updates;
  for (std::string_view column : base::split(columns, ',')) {
    column = base::trim_white_space(column);
    if (!values.empty()) values += ", ";
    values += ":" + std::string(column);
    // The id is the conflict key, so it is inserted but not updated.
    if (column == "id") continue;
    if (!updates.empty()) updates += ", ";
    updates += std::string(column) + "=excluded." + std::string(column);
  }
  // `source` and `created_at_ms` are absent from the update part: a new row starts as 'manual', an
  // existing one keeps both. The caller therefore has to read them back.
  return "INSERT INTO contacts (" + columns + ", source, created_at_ms, updated_at_ms) VALUES (" +
         values + ", 'manual', :created_at_ms, :updated_at_ms) ON CONFLICT(id) DO UPDATE SET " +
         updates + ", updated_at_ms=excluded.updated_at_ms";
}

}  // namespace

// Fills blanks with the same values `stored_form` writes, so that a row with empty columns and a
// contact without a row read alike.
void apply_person_read_defaults(PersonDirectoryDto& person) {
  if (blank_text(person.crm_stage)) person.crm_stage = "active";
  if (blank_text(person.gdpr_consent_status)) person.gdpr_consent_status = "unknown";
  if (blank_text(person.deal_currency)) person.deal_currency = "HUF";
  if (!person.custom_fields.is_object()) person.custom_fields = empty_json_object();
}

// The contact list decides who is in the directory and in what order; a stored row whose id is not
// in the list is dropped.
base::Result<std::vector<PersonDirectoryDto>> list_people_directory_conn(
    db::Connection& connection, const QuendrialAuthConfig& login) {
  const std::vector<ContactDto> contacts =
      TRY(list_contacts_conn(connection, login, MergedContacts::included));
  auto stored = TRY(stored_person_columns(connection));
  std::vector<PersonDirectoryDto> people;
  people.reserve(contacts.size());
  for (const ContactDto& contact : contacts) {
    PersonDirectoryDto person;
    // The move empties the map entry, so this relies on an id coming only once in the list.
    if (auto found = stored.find(contact.id); found != stored.end()) {
      person = std::move(found->second);
    } else {
      // No row has this id. The three texts are cleared so that `apply_person_read_defaults` sets
      // them, whatever a new `PersonDirectoryDto` starts with.
      person.crm_stage.clear();
      person.gdpr_consent_status.clear();
      person.deal_currency.clear();
    }
    // For these fields the contact list has the last word and overwrites what the row gave.
    person.id = contact.id;
    person.name = contact.name;
    person.email = contact.email;
    person.phone = contact.phone;
    person.company = contact.company;
    person.role_tag = contact.role_tag;
    person.quendrial_id = contact.quendrial_id;
    person.source = contact.source;
    person.notes = contact.notes;
    person.created_at_ms = contact.created_at_ms;
    person.updated_at_ms = contact.updated_at_ms;
    apply_person_read_defaults(person);
    people.push_back(std::move(person));
  }
  // Runs after the loop because a merged profile may stand before or after the person it was
  // merged into; by now both are in the vector.
  attach_merged_children(people, person_summary);
  return people;
}

base::Result<std::vector<PersonDirectoryDto>> list_people_directory(VaultManager& vault) {
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return list_people_directory_conn(lock.connection(), login);
}

// Stores the whole record, so fields left empty in the request overwrite stored ones. The checks
// come before the write: a blank name or a failed revision check leaves the table untouched.
base::Result<PersonDirectoryDto> upsert_person_directory_conn(
    db::Connection& connection, const UpsertPersonDirectoryReq& request, std::uint64_t now_ms) {
  if (blank_text(request.name)) return base::Error::invalid(std::string(kContactNameRequired));
  // A blank id counts as none and gets a new one starting with `cnt_`; a given id is used without
  // trimming.
  const std::string id =
      request.id && !blank_text(*request.id) ? *request.id : base::new_prefixed_id("cnt_");
  const std::uint64_t revision = TRY(stored_contact_revision(connection, id));
  TRY(base::check_record_revision(request.expected_updated_at_ms, revision));
  PersonDirectoryDto row = stored_form(request, id);
  row.created_at_ms = now_ms;
  // `updated_at_ms` doubles as the record's revision, so it is worked out from the stored revision
  // as well as the clock.
  row.updated_at_ms = base::next_record_revision(now_ms, revision);
  db::Statement write = TRY(connection.prepare(upsert_statement()));
  TRY(db::bind_record(write, row));
  TRY(write.run());
  // On a conflict the row kept its old `source` and `created_at_ms`, so the returned person takes
  // both from the table, not from the values set above. A NULL creation time reads as 0.
  db::Statement read =
      TRY(connection.prepare("SELECT source, created_at_ms FROM contacts WHERE id=?1"));
  TRY(read.bind_all(id));
  if (TRY(read.step())) {
    row.source = read.column_text_if_text(0).value_or("");
    row.created_at_ms = static_cast<std::uint64_t>(read.column_int64(1).value_or(0));
  }
  if (blank_text(row.source)) row.source = "manual";
  return row;
}

base::Result<PersonDirectoryDto> upsert_person_directory(VaultManager& vault,
                                                         const UpsertPersonDirectoryReq& request) {
  // Repeats the check of the `_conn` function so that a blank name fails before the database lock
  // is asked for.
  if (blank_text(request.name)) return base::Error::invalid(std::string(kContactNameRequired));
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return upsert_person_directory_conn(lock.connection(), request, now);
}

// When the id has a row, the person comes back as passed in, not as stored, and nothing is
// written.
base::Result<PersonDirectoryDto> materialize_person_if_synthetic_conn(
    db::Connection& connection, const PersonDirectoryDto& person, std::uint64_t now_ms) {
  db::Statement exists = TRY(connection.prepare("SELECT id FROM contacts WHERE id=?1"));
  TRY(exists.bind_all(person.id));
  if (TRY(exists.step())) return person;
  PersonDirectoryDto stored =
      TRY(upsert_person_directory_conn(connection, person_request(person), now_ms));
  // The upsert inserts 'manual', so any other source needs a second statement. The returned person
  // takes it over only when that update has run.
  if (!person.source.empty() && person.source != "manual") {
    db::Statement source = TRY(connection.prepare("UPDATE contacts SET source=?1 WHERE id=?2"));
    TRY(source.bind_all(person.source, stored.id));
    if (source.run()) stored.source = person.source;
  }
  return stored;
}

base::Result<PersonDirectoryDto> materialize_person_if_synthetic(VaultManager& vault,
                                                                 const PersonDirectoryDto& person) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return materialize_person_if_synthetic_conn(lock.connection(), person, now);
}

// Works inside one lock and one transaction, so that a newly stored entry and its seat are
// committed together. Manager, department and position are overwritten even by blanks, while
// company and role change only when a nonblank value is given.
base::Result<PersonDirectoryDto> set_person_organigram_seat(VaultManager& vault,
                                                            std::string_view person_id,
                                                            const OrganigramSeat& seat) {
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  // The directory is searched instead of `contacts`, because an entry without a row can be found
  // only there.
  const auto people = TRY(list_people_directory_conn(connection, login));
  const auto found = std::find_if(people.begin(), people.end(),
                                  [&](const PersonDirectoryDto& p) { return p.id == person_id; });
  if (found == people.end()) {
    return base::Error::not_found("Contact not found: " + std::string(person_id));
  }
  PersonDirectoryDto person = TRY(materialize_person_if_synthetic_conn(connection, *found, now));
  // A person just stored comes back without children, as `stored_form` does not set them, so they
  // are taken from the directory entry.
  person.merged_children = found->merged_children;
  person.manager_contact_id = trimmed_text(seat.manager_contact_id);
  if (person.manager_contact_id == person.id) person.manager_contact_id.clear();
  person.department = trimmed_text(seat.department);
  person.org_position = trimmed_text(seat.org_position);
  if (seat.company_id && !blank_text(*seat.company_id))
    person.company_id = trimmed_text(*seat.company_id);
  if (seat.role_tag && !blank_text(*seat.role_tag)) person.role_tag = trimmed_text(*seat.role_tag);
  // The revision is read here and not earlier, because storing the entry above may have given the
  // row a new one.
  person.updated_at_ms =
      base::next_record_revision(now, TRY(stored_contact_revision(connection, person.id)));
  db::Statement update = TRY(connection.prepare(
      "UPDATE contacts SET manager_contact_id=:manager_contact_id, department=:department, "
      "org_position=:org_position, company_id=:company_id, role_tag=:role_tag, "
      "updated_at_ms=:updated_at_ms WHERE id=:id"));
  TRY(db::bind_record(update, person));
  TRY(update.run());
  TRY(transaction.commit());
  return person;
}

// Replaces the agent's whole row: lists or notes left empty in the request end up empty, and there
// is no revision check as there is for people. `agent_id` is stored as given.
base::Result<AgentContactMetaDto> upsert_agent_contact_meta(
    VaultManager& vault, std::string_view agent_id, const UpsertAgentContactMetaReq& request) {
  AgentContactMetaDto meta{
      .agent_id = std::string(agent_id),
      .company_id = trimmed_text(request.company_id),
      .organization_ids = request.organization_ids,
      .tags = request.tags,
      .groups = request.groups,
      .notes = request.notes,
      .updated_at_ms = vault.now_ms(),
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement write = TRY(lock.connection().prepare(
      "INSERT OR REPLACE INTO agent_contact_meta (agent_id, company_id, organization_ids_json, "
      "tags_json, groups_json, notes, updated_at_ms) VALUES (:agent_id, :company_id, "
      ":organization_ids_json, :tags_json, :groups_json, :notes, :updated_at_ms)"));
  TRY(db::bind_record(write, meta));
  TRY(write.run());
  return meta;
}

base::Result<std::vector<AgentContactMetaDto>> list_agent_contact_meta(VaultManager& vault) {
  // Passed as the lenient fields, like `kLenientPersonFields` for people. These are field names,
  // without the `_json` ending of the columns.
  static constexpr std::array<std::string_view, 3> kLists = {"organization_ids", "tags", "groups"};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      "SELECT agent_id, company_id, organization_ids_json, tags_json, groups_json, notes, "
      "updated_at_ms FROM agent_contact_meta ORDER BY agent_id"));
  std::vector<AgentContactMetaDto> metas;
  TRY(db::visit_readable_rows<AgentContactMetaDto>(
      statement, [&](AgentContactMetaDto&& meta) { metas.push_back(std::move(meta)); }, kLists));
  return metas;
}

}  // namespace varmello::vault
