/*
 * Folds the data of duplicate people or companies into a primary record and links the duplicates
 * to it through merged_into_id. A request is first reduced to a target and its distinct sources,
 * then dispatched by kind. Each merge reads the directory, folds into a working copy, saves that
 * copy, points the sources at it and reads the directory again for the answer, all under one lock
 * and in one transaction. The audit entry follows once the transaction is committed and the lock
 * released. Source rows stay in place, so that a later unmerge only has to clear the link.
 */
#include "vault/contacts/merge.h"

#include <algorithm>

#include "base/json_value_nlohmann.h"
#include "vault/audit_chain.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/people_directory.h"
#include "vault/db/sqlite.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Trimmed IDs that passed common_start: `target` is not empty, and `sources` holds at least one
// entry, none of them blank or equal to the target. Whether the IDs exist is not known yet.
struct CommonStart {
  std::string target;
  std::vector<std::string> sources;
};

base::Result<CommonStart> common_start(const MergeContactsReq& request) {
  CommonStart start{trimmed_text(request.target_id), {}};
  if (start.target.empty()) return base::Error::invalid("Target ID is required for merge");
  for (const std::string& id : request.source_ids) {
    std::string source = trimmed_text(id);
    // Dropping the target here keeps a profile from being merged into itself. A repeated source ID
    // stays in the list; folding the same record twice adds nothing, since every folding rule
    // skips what the primary already has.
    if (!source.empty() && source != start.target) start.sources.push_back(std::move(source));
  }
  if (start.sources.empty()) {
    return base::Error::invalid("At least one distinct source ID is required for merge");
  }
  return start;
}

void fold_notes(std::string& notes, std::string_view source_name, std::string_view source_notes) {
  const std::string text = trimmed_text(source_notes);
  // This is a plain substring test, so a note is skipped when its text occurs anywhere in the
  // notes, even inside a longer one. After "[Anna]: VIP" has been added, a second source whose
  // note is "VIP" adds nothing.
  if (text.empty() || notes.find(text) != std::string::npos) return;
  if (!notes.empty()) notes += "\n---\n";
  notes += "[" + std::string(source_name) + "]: " + text;
}

// The primary's value wins for a shared key: {"size":"S"} folded with {"region":"EU","size":"L"}
// gives {"region":"EU","size":"S"}. A primary value that is not an object is replaced by one, but
// only when the source is an object; otherwise the primary is left untouched.
void fold_custom_fields(base::json::Value& primary, const base::json::Value& source) {
  nlohmann::json target = base::json::value_to_nlohmann(primary);
  const nlohmann::json extra = base::json::value_to_nlohmann(source);
  if (!target.is_object()) target = nlohmann::json::object();
  if (!extra.is_object()) return;
  for (const auto& [key, value] : extra.items()) {
    if (!target.contains(key)) target[key] = value;
  }
  primary = base::json::value_from_nlohmann(target);
}

// People use this rule and companies the next one. They differ for a value of white space alone: "
// " is overwritten here but counts as present in fill_when_empty.
void fill_when_blank(std::string& primary, const std::string& source) {
  if (blank_text(primary)) primary = source;
}

void fill_when_empty(std::string& primary, const std::string& source) {
  if (primary.empty()) primary = source;
}

template <class T, class Key>
void append_unmatched(std::vector<T>& primary, const std::vector<T>& source, Key key) {
  for (const T& entry : source) {
    // The search covers `primary` as it grows, so two source entries whose keys differ only in
    // ASCII case are added once, in the first spelling.
    const bool present = std::any_of(primary.begin(), primary.end(), [&](const T& existing) {
      return equals_ignoring_ascii_case(key(existing), key(entry));
    });
    if (!present) primary.push_back(entry);
  }
}

// Goes through the JSON text to reach a generic value, which lets people and companies share one
// answer type.
base::json::Value as_sorted_json(const auto& record) {
  base::json::Value value;
  base::json::Value::parse(base::json::to_json(record), value);
  return value;
}

// The pointer leads into `records`, so it is valid only while that vector lives and is not
// changed. IDs are compared exactly.
template <class Record>
const Record* find_by_id(const std::vector<Record>& records, std::string_view id) {
  auto found = std::find_if(records.begin(), records.end(),
                            [&](const Record& record) { return record.id == id; });
  return found == records.end() ? nullptr : &*found;
}

bool lists_as_child(const std::vector<MergedContactSummaryDto>& children, std::string_view id) {
  return std::any_of(children.begin(), children.end(),
                     [&](const MergedContactSummaryDto& child) { return child.id == id; });
}

// Records the source IDs as requested, including those that matched no profile. The result is
// discarded because the merge is already committed by then and must not be reported as failed.
void append_merge_audit(VaultManager& vault, std::string_view action, const CommonStart& start) {
  nlohmann::json detail = {{"target_id", start.target}, {"source_ids", start.sources}};
  (void)append_audit_chain_entry(vault, "local", action, start.target,
                                 base::json::value_from_nlohmann(detail));
}

base::Result<base::json::Value> merge_people(VaultManager& vault, const CommonStart& start) {
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  const std::uint64_t now = vault.now_ms();
  // Declared outside the block so that the answer outlives the lock. Any early return inside the
  // block leaves the transaction uncommitted, which undoes the writes made so far.
  base::json::Value answer;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    db::Transaction transaction = TRY(db::Transaction::begin(connection));
    const auto people = TRY(list_people_directory_conn(connection, login));
    const PersonDirectoryDto* primary = find_by_id(people, start.target);
    if (!primary) return base::Error::not_found("Target person not found: " + start.target);
    // A secondary may not become a target, as its sources would then hang below a profile that
    // itself belongs to another.
    if (!blank_text(primary->merged_into_id)) {
      return base::Error::conflict("Cannot merge into an already-merged secondary profile");
    }
    // From here on the returned record is used in place of the listed one, and the links below are
    // written with the source IDs taken from such returned records.
    PersonDirectoryDto working =
        TRY(materialize_person_if_synthetic_conn(connection, *primary, now));
    std::vector<PersonDirectoryDto> found;
    for (const std::string& id : start.sources) {
      const PersonDirectoryDto* source = find_by_id(people, id);
      // An unknown source is passed over without an error; the merge fails only if none of them is
      // found.
      if (!source) continue;
      if (lists_as_child(source->merged_children, start.target)) {
        return base::Error::conflict("Circular merge detected");
      }
      found.push_back(TRY(materialize_person_if_synthetic_conn(connection, *source, now)));
    }
    if (found.empty()) return base::Error::not_found("No matching source people found");
    // Sources are folded in request order, so the first one with a value fills a blank field and
    // later ones find it taken.
    for (const PersonDirectoryDto& source : found) fold_person_into(working, source);
    UpsertPersonDirectoryReq save = person_request(working);
    save.id = start.target;
    // The primary has to remain at the top level, so it is saved with no link of its own.
    save.merged_into_id.clear();
    const PersonDirectoryDto saved = TRY(upsert_person_directory_conn(connection, save, now));
    db::Statement point =
        TRY(connection.prepare("UPDATE contacts SET merged_into_id=?1 WHERE id=?2"));
    // Profiles already merged into a source are moved along with it. With q under a, merging a
    // into p leaves both a and q directly under p, so no chain of links arises.
    db::Statement move_children =
        TRY(connection.prepare("UPDATE contacts SET merged_into_id=?1 WHERE merged_into_id=?2"));
    for (const PersonDirectoryDto& source : found) {
      for (db::Statement* statement : {&point, &move_children}) {
        // Both statements are reused for each source, and SQLite takes new bindings only after a
        // reset.
        TRY(statement->reset());
        TRY(statement->bind_all(saved.id, source.id));
        TRY(statement->run());
      }
    }
    // `saved` dates from before the links were written, so the directory is read again to include
    // the new children. Reading inside the transaction sees these uncommitted writes, and a
    // failure here still undoes the merge.
    const auto after = TRY(list_people_directory_conn(connection, login));
    const PersonDirectoryDto* listed = find_by_id(after, saved.id);
    answer = as_sorted_json(listed ? *listed : saved);
    TRY(transaction.commit());
  }
  append_merge_audit(vault, "contacts_merge_person", start);
  return answer;
}

base::Result<base::json::Value> merge_companies(VaultManager& vault, const CommonStart& start) {
  const std::uint64_t now = vault.now_ms();
  base::json::Value answer;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    db::Transaction transaction = TRY(db::Transaction::begin(connection));
    const auto companies = TRY(list_companies_conn(connection));
    const CompanyDto* primary = find_by_id(companies, start.target);
    if (!primary) return base::Error::not_found("Target company not found: " + start.target);
    if (!blank_text(primary->merged_into_id)) {
      return base::Error::conflict("Cannot merge into an already-merged secondary company");
    }
    CompanyDto working = *primary;
    // The pointers lead into `companies`, which is const and outlives them.
    std::vector<const CompanyDto*> found;
    for (const std::string& id : start.sources) {
      if (const CompanyDto* source = find_by_id(companies, id)) found.push_back(source);
    }
    if (found.empty()) return base::Error::not_found("No matching source companies found");
    for (const CompanyDto* source : found) {
      // A source already linked to this primary is not folded again, so values edited on the
      // primary since then are not topped up from it. It stays in `found` and still goes through
      // the updates below.
      if (source->merged_into_id == primary->id) continue;
      // Returning in the middle of the folding is harmless, because only the local working copy
      // has changed so far.
      if (lists_as_child(source->merged_children, primary->id)) {
        return base::Error::conflict("Circular merge detected");
      }
      fold_company_into(working, *source);
    }
    UpsertCompanyReq save = company_request(working);
    save.id = start.target;
    save.merged_into_id.clear();
    const CompanyDto saved = TRY(upsert_company_conn(connection, save, now));
    db::Statement point = TRY(
        connection.prepare("UPDATE companies SET merged_into_id=?1, updated_at_ms=?2 WHERE id=?3"));
    // People employed by a source follow it to the primary. Only company_id is rewritten; the
    // other columns of their rows stay as they are.
    db::Statement move_people =
        TRY(connection.prepare("UPDATE contacts SET company_id=?1 WHERE company_id=?2"));
    for (const CompanyDto* source : found) {
      TRY(point.reset());
      TRY(point.bind_all(saved.id, now, source->id));
      TRY(point.run());
      TRY(move_people.reset());
      TRY(move_people.bind_all(saved.id, source->id));
      TRY(move_people.run());
    }
    const auto after = TRY(list_companies_conn(connection));
    const CompanyDto* listed = find_by_id(after, saved.id);
    answer = as_sorted_json(listed ? *listed : saved);
    TRY(transaction.commit());
  }
  append_merge_audit(vault, "contacts_merge_company", start);
  return answer;
}

}  // namespace

// Callers treat every other text as a person, including " company" with a leading space, so an
// unknown kind is never an error.
bool is_company_kind(std::string_view entity_kind) {
  return equals_ignoring_ascii_case(entity_kind, "company");
}

void fold_person_into(PersonDirectoryDto& primary, const PersonDirectoryDto& source) {
  // The main address is settled before the extra ones are looked at, so that an extra equal to an
  // address just taken over is not listed twice.
  if (!blank_text(source.email)) {
    if (blank_text(primary.email)) {
      primary.email = source.email;
    } else if (!equals_ignoring_ascii_case(primary.email, source.email)) {
      push_unique_str(primary.extra_emails, source.email);
    }
  }
  for (const std::string& extra : source.extra_emails) {
    if (!equals_ignoring_ascii_case(extra, primary.email))
      push_unique_str(primary.extra_emails, extra);
  }
  if (!blank_text(source.phone)) {
    if (blank_text(primary.phone)) {
      // Main phones are compared by digits: "36-30-1112222" equals "+36 30 111 2222" and is
      // dropped, while "06 30 111 2222" differs and becomes an extra. Extra phones are compared as
      // text instead.
      primary.phone = source.phone;
    } else if (normalize_phone_digits(primary.phone) != normalize_phone_digits(source.phone)) {
      push_unique_str(primary.extra_phones, source.phone);
    }
  }
  for (const std::string& extra : source.extra_phones) push_unique_str(primary.extra_phones, extra);
  // The first entry spells out std::pair, which gives the braced ones after it their type. The
  // name is left out on purpose of the rule that the primary keeps its own; the source's name
  // survives as the label of its note.
  for (auto [out, in] : {std::pair{&primary.company, &source.company},
                         {&primary.company_id, &source.company_id},
                         {&primary.quendrial_id, &source.quendrial_id},
                         {&primary.title, &source.title},
                         {&primary.department, &source.department},
                         {&primary.org_position, &source.org_position},
                         {&primary.whatsapp, &source.whatsapp},
                         {&primary.telegram, &source.telegram},
                         {&primary.signal_handle, &source.signal_handle},
                         {&primary.linkedin_url, &source.linkedin_url},
                         {&primary.website, &source.website},
                         {&primary.address, &source.address},
                         {&primary.tax_id, &source.tax_id}}) {
    fill_when_blank(*out, *in);
  }
  for (const std::string& entry : source.organization_ids)
    push_unique_str(primary.organization_ids, entry);
  for (const std::string& entry : source.tags) push_unique_str(primary.tags, entry);
  for (const std::string& entry : source.groups) push_unique_str(primary.groups, entry);
  fold_custom_fields(primary.custom_fields, source.custom_fields);
  fold_notes(primary.notes, source.name, source.notes);
}

// Unlike a person, a company has no extra e-mails or phones to fold into: when both sides have a
// value, the source's stays on the source's own row only.
void fold_company_into(CompanyDto& primary, const CompanyDto& source) {
  for (auto [out, in] : {std::pair{&primary.short_name, &source.short_name},
                         {&primary.legal_form, &source.legal_form},
                         {&primary.tax_number, &source.tax_number},
                         {&primary.eu_vat_number, &source.eu_vat_number},
                         {&primary.registration_number, &source.registration_number},
                         {&primary.ksh_stat_code, &source.ksh_stat_code},
                         {&primary.industry, &source.industry},
                         {&primary.website, &source.website},
                         {&primary.email, &source.email},
                         {&primary.phone, &source.phone},
                         {&primary.address, &source.address},
                         {&primary.billing_address, &source.billing_address},
                         {&primary.bank_iban, &source.bank_iban},
                         {&primary.billing_email, &source.billing_email},
                         {&primary.linkedin_url, &source.linkedin_url}}) {
    fill_when_empty(*out, *in);
  }
  for (const std::string& entry : source.tags) push_unique_str(primary.tags, entry);
  for (const std::string& entry : source.groups) push_unique_str(primary.groups, entry);
  for (const std::string& entry : source.teaor_secondary)
    push_unique_str(primary.teaor_secondary, entry);
  for (const std::string& entry : source.sites_branches)
    push_unique_str(primary.sites_branches, entry);
  append_unmatched(primary.authorized_signatories, source.authorized_signatories,
                   [](const CompanySignatoryDto& s) -> const std::string& { return s.name; });
  append_unmatched(primary.owners_ubo, source.owners_ubo,
                   [](const CompanyUboDto& s) -> const std::string& { return s.name; });
  append_unmatched(primary.bank_accounts, source.bank_accounts,
                   [](const CompanyBankAccountDto& s) -> const std::string& { return s.iban; });
  fold_custom_fields(primary.custom_fields, source.custom_fields);
  fold_notes(primary.notes, source.name, source.notes);
}

base::Result<base::json::Value> merge_contacts(VaultManager& vault,
                                               const MergeContactsReq& request) {
  // Validation comes before the dispatch, so a malformed request fails without touching the
  // database.
  const CommonStart start = TRY(common_start(request));
  if (is_company_kind(request.entity_kind)) return merge_companies(vault, start);
  return merge_people(vault, start);
}

// Clears the link of this one child and nothing more: whatever was folded into the primary stays
// there. A blank ID returns false at once.
base::Result<bool> unmerge_contact(VaultManager& vault, const UnmergeContactReq& request) {
  const std::string child = trimmed_text(request.child_id);
  if (child.empty()) return false;
  const bool company = is_company_kind(request.entity_kind);
  bool changed = false;
  {
    DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
    db::Connection& connection = lock.connection();
    db::Transaction transaction = TRY(db::Transaction::begin(connection));
    db::Statement statement =
        TRY(connection.prepare(company ? "UPDATE companies SET merged_into_id='' WHERE id=?1"
                                       : "UPDATE contacts SET merged_into_id='' WHERE id=?1"));
    TRY(statement.bind_all(child));
    TRY(statement.run());
    // SQLite counts the rows that matched, so a stored child with an already empty link gives true
    // as well. The count is read before the commit, directly after its statement.
    changed = connection.changes() > 0;
    TRY(transaction.commit());
  }
  if (changed) {
    (void)append_audit_chain_entry(vault, "local",
                                   company ? "contacts_unmerge_company" : "contacts_unmerge_person",
                                   child, base::json::Value::from_canonical_text("{}"));
  }
  return changed;
}

}  // namespace varmello::vault
