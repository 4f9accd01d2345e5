/*
 * Lists, saves and deletes contacts. A listing reads the table while collecting lowercased
 * identity keys in a SeenKeys set, then hands that set to the account entry and after it to the
 * drive users, which are added when their key is still free. The vault-level calls take the
 * database lock and work on its connection. A save compares the caller's expected revision under
 * the same lock as its write, then returns the row as read back from the table.
 */
#include "vault/contacts/contact_store.h"

#include <algorithm>
#include <unordered_set>

#include "base/ids.h"
#include "base/record_revision.h"
#include "base/text.h"
#include "vault/contacts/matching_keys.h"
#include "vault/db/record_rows.h"
#include "vault/db/sqlite.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The order must match the VALUES list in upsert_contact, where the literal 'manual' stands in the
// place of source.
constexpr std::string_view kContactColumns =
    "id, name, email, phone, company, role_tag, quendrial_id, source, notes, created_at_ms, "
    "updated_at_ms";

using SeenKeys = std::unordered_set<std::string>;

// Empty values are skipped, since contacts without an email would otherwise put an empty key in
// the set. Lookups must lowercase with the same function, or Á and á would count as two
// identities.
void remember(SeenKeys& seen, std::string_view value) {
  if (!value.empty()) seen.insert(base::unicode_lowercase(value));
}

// Adds one entry at most. Either key suppresses it, so a stored contact with the id "qv_sub1"
// hides the account of subject "sub1" even under another address. The email key joins the set,
// which keeps a drive user known just by that address from being added later.
void add_account_entry(const QuendrialAuthConfig& login, SeenKeys& seen,
                       std::vector<ContactDto>& out) {
  if (!login.connected || blank_text(login.account_email)) return;
  const std::string email_key = base::unicode_lowercase(login.account_email);
  const std::string id_key = base::unicode_lowercase("qv_" + login.subject_id);
  if (seen.contains(email_key) || seen.contains(id_key)) return;
  seen.insert(email_key);
  // Without an '@' the position is npos, and substr then takes the whole address as the name.
  const std::size_t at = login.account_email.find('@');
  out.push_back(ContactDto{
      .id = "qv_" + login.subject_id,
      .name = login.account_email.substr(0, at),
      .email = login.account_email,
      .company = login.org_id,
      .role_tag = "colleague",
      .quendrial_id = login.subject_id,
      .source = "quendrial-id",
      .notes = "Saját aktív Quendrial ID fiók",
      .created_at_ms = 0,
  });
}

struct DriveUserRow {
  std::string user_sub;
  std::string user_label;
  std::string device_name;
  std::int64_t seen_at_ms = 0;
};
VARMELLO_RECORD(DriveUserRow, JDEF(user_sub), JDEF(user_label), JDEF(device_name),
                JDEF(seen_at_ms));

base::Result<void> add_drive_users(db::Connection& connection, SeenKeys& seen,
                                   std::vector<ContactDto>& out) {
  // Rows are grouped by user, label and device, so a user seen on two machines gives two rows,
  // which the key check below folds into one entry. The limit counts rows before that folding. MAX
  // needs its alias, as the record is read by column name.
  db::Statement statement = TRY(connection.prepare(
      "SELECT DISTINCT user_sub, user_label, device_name, MAX(seen_at_ms) AS seen_at_ms "
      "FROM drive_sightings WHERE TRIM(user_sub) != '' OR TRIM(user_label) != '' "
      "GROUP BY user_sub, user_label, device_name LIMIT 100"));
  TRY(db::visit_readable_rows<DriveUserRow>(statement, [&](DriveUserRow&& row) {
    // The subject identifies the user, and the label stands in when the subject is blank: an empty
    // subject with the label "Peter" gives the key "peter" and the id "drv_peter".
    const std::string_view sub = base::trim_white_space(row.user_sub);
    const std::string key =
        base::unicode_lowercase(sub.empty() ? base::trim_white_space(row.user_label) : sub);
    if (key.empty() || seen.contains(key)) return;
    seen.insert(key);
    const bool labelled = !blank_text(row.user_label);
    // The first row met for a key supplies the device name and time. A negative time is raised to
    // 0 before the cast, which would otherwise wrap it to a huge unsigned value.
    out.push_back(ContactDto{
        .id = "drv_" + first_characters(key, 16),
        .name = labelled ? row.user_label : row.user_sub,
        .email = row.user_label.find('@') != std::string::npos ? row.user_label : "",
        .company = row.device_name,
        .role_tag = "colleague",
        .quendrial_id = row.user_sub,
        .source = "cobrelane",
        .notes = "Észlelve meghajtón / gépen: " + row.device_name,
        .created_at_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(row.seen_at_ms, 0)),
    });
  }));
  return base::ok();
}

// Bound next to the request in upsert_contact to fill :created_at_ms and :updated_at_ms.
struct ContactTimes {
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ContactTimes, JDEF(created_at_ms), JDEF(updated_at_ms));

}  // namespace

base::Result<std::vector<ContactDto>> list_contacts_conn(db::Connection& connection,
                                                         const QuendrialAuthConfig& login,
                                                         MergedContacts merged) {
  // merged_into_id must stay the last column, because merged_column is taken from the column
  // count. rowid settles equal names, so contacts of one name keep the order of their insertion.
  db::Statement statement = TRY(connection.prepare(
      "SELECT " + std::string(kContactColumns) +
      ", COALESCE(merged_into_id, '') AS merged_into_id FROM contacts "
      "ORDER BY name ASC, rowid ASC"));
  const db::RowReader<ContactDto> reader(statement, {});
  const int merged_column = statement.column_count() - 1;
  SeenKeys seen;
  std::vector<ContactDto> out;
  while (TRY(statement.step())) {
    ContactDto contact = TRY(reader.read());
    const std::string merged_into = statement.column_text_if_text(merged_column).value_or("");
    // The keys are taken before the merged filter. A merged contact that is left out of the list
    // still suppresses the account or drive entry of the same identity.
    remember(seen, contact.id);
    remember(seen, contact.email);
    remember(seen, contact.quendrial_id);
    if (merged == MergedContacts::included || blank_text(merged_into)) {
      out.push_back(std::move(contact));
    }
  }
  add_account_entry(login, seen, out);
  TRY(add_drive_users(connection, seen, out));
  return out;
}

// Works in two passes to avoid holding the keys of all contacts in memory. The first pass builds
// the entries against an empty set, and their identities become the wanted keys. The scan keeps
// those wanted keys that a stored contact has, and the second pass builds the entries again
// against them.
base::Result<std::vector<ContactDto>> list_unstored_contacts_conn(
    db::Connection& connection, const QuendrialAuthConfig& login) {
  // The keys the added entries would have; a stored contact matters only when it has one.
  SeenKeys none;
  std::vector<ContactDto> candidates;
  add_account_entry(login, none, candidates);
  TRY(add_drive_users(connection, none, candidates));
  // With nothing to add, the contacts table need not be read at all.
  if (candidates.empty()) return candidates;
  SeenKeys wanted;
  for (const ContactDto& contact : candidates) {
    remember(wanted, contact.id);
    remember(wanted, contact.email);
    remember(wanted, contact.quendrial_id);
    // A drive user without a subject is known by its label, which is its name.
    if (contact.quendrial_id.empty()) remember(wanted, base::trim_white_space(contact.name));
  }
  db::Statement statement = TRY(connection.prepare("SELECT id, email, quendrial_id FROM contacts"));
  SeenKeys seen;
  while (TRY(statement.step())) {
    for (int column = 0; column < 3; ++column) {
      // NULL and non-text values turn into an empty key and are passed over.
      const std::string key =
          base::unicode_lowercase(statement.column_text_if_text(column).value_or(""));
      if (!key.empty() && wanted.contains(key)) seen.insert(key);
    }
  }
  std::vector<ContactDto> out;
  add_account_entry(login, seen, out);
  TRY(add_drive_users(connection, seen, out));
  return out;
}

base::Result<std::vector<ContactDto>> list_contacts_with_options(VaultManager& vault,
                                                                 MergedContacts merged) {
  // The login is fetched first, so the database lock is held for the listing alone.
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return list_contacts_conn(lock.connection(), login, merged);
}

base::Result<std::vector<ContactDto>> list_contacts(VaultManager& vault) {
  return list_contacts_with_options(vault, MergedContacts::left_out);
}

base::Result<std::uint64_t> stored_contact_revision(db::Connection& connection,
                                                    std::string_view id) {
  // A missing row, a NULL time and a negative time all give 0, the value a caller expects for a
  // contact that is not stored yet.
  db::Statement read =
      TRY(connection.prepare("SELECT COALESCE(updated_at_ms, 0) FROM contacts WHERE id=?1"));
  TRY(read.bind_all(id));
  if (!TRY(read.step())) return std::uint64_t{0};
  return static_cast<std::uint64_t>(std::max<std::int64_t>(read.column_int64(0).value_or(0), 0));
}

base::Result<ContactDto> upsert_contact(VaultManager& vault, const UpsertContactReq& request) {
  UpsertContactReq row = request;
  row.name = trimmed_text(request.name);
  if (row.name.empty()) return base::Error::invalid(std::string(kContactNameRequired));
  // A given id is kept exactly, outer spaces included, because lookups and deletes compare it
  // unchanged.
  row.id = request.id && !blank_text(*request.id) ? *request.id : base::new_prefixed_id("cnt_");
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // Reading the revision, checking it and writing must stay under this one lock; otherwise another
  // save could slip in between and be overwritten unnoticed.
  const std::uint64_t revision = TRY(stored_contact_revision(connection, *row.id));
  TRY(base::check_record_revision(request.expected_updated_at_ms, revision));
  const ContactTimes times{now, base::next_record_revision(now, revision)};
  // The update branch leaves out source and created_at_ms, which is how an existing row keeps
  // them; merged_into_id is not touched either. The 'manual' source and the new creation time
  // reach the table just for a new id.
  db::Statement write = TRY(connection.prepare(
      "INSERT INTO contacts (" + std::string(kContactColumns) +
      ") VALUES (:id, :name, :email, :phone, :company, :role_tag, :quendrial_id, 'manual', "
      ":notes, :created_at_ms, :updated_at_ms) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
      "email=excluded.email, phone=excluded.phone, company=excluded.company, "
      "role_tag=excluded.role_tag, quendrial_id=excluded.quendrial_id, notes=excluded.notes, "
      "updated_at_ms=excluded.updated_at_ms"));
  TRY(db::bind_record(write, row, times));
  TRY(write.run());
  // Read back because after an update the stored source and creation time are known to the table,
  // not to the request.
  db::Statement read = TRY(
      connection.prepare("SELECT " + std::string(kContactColumns) + " FROM contacts WHERE id=?1"));
  TRY(read.bind_all(*row.id));
  auto stored = TRY(db::read_first_row<ContactDto>(read));
  if (!stored) return base::Error::internal("Contact vanished after saving: " + *row.id);
  return std::move(*stored);
}

base::Result<bool> delete_contact(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The delete and the detaching of merged profiles are committed together, so a failure between
  // them cannot leave profiles pointing at a deleted contact.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  db::Statement statement = TRY(connection.prepare("DELETE FROM contacts WHERE id=?1"));
  TRY(statement.bind_all(id));
  TRY(statement.run());
  // Must be taken before the UPDATE below, whose own row count would replace that of the delete.
  const bool deleted = connection.changes() > 0;
  // The profiles merged into it stand on their own again: a secondary of a profile that no
  // longer exists is shown nowhere and could never be unmerged.
  if (deleted)
    TRY(connection.execute("UPDATE contacts SET merged_into_id='' WHERE merged_into_id=?1", id));
  TRY(transaction.commit());
  return deleted;
}

}  // namespace varmello::vault
