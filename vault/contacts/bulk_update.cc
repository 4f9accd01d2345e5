/*
 * Applies one set of edits to the chosen companies or people by way of the ordinary upserts, with
 * no SQL of its own. The ids are trimmed into a set, the full list is read under the database
 * lock, and a listed record whose id is in the set is edited in memory, turned into a request and
 * saved. The saves share one transaction, committed after the last of them. Ids that match no
 * record are passed over without an error.
 */
#include "vault/contacts/bulk_update.h"

#include <algorithm>
#include <unordered_set>

#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/merge.h"
#include "vault/contacts/people_directory.h"
#include "vault/db/sqlite.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

void edit_list(std::vector<std::string>& list, const std::vector<std::string>& add,
               const std::vector<std::string>& remove) {
  // Additions come before removals, so a value named in both lists ends up removed.
  for (const std::string& value : add) push_unique_str(list, value);
  std::erase_if(list, [&](const std::string& entry) {
    return std::any_of(remove.begin(), remove.end(), [&](const std::string& value) {
      return equals_ignoring_ascii_case(entry, value);
    });
  });
}

template <class Record>
void apply_common(Record& record, const BulkUpdateContactsReq& request) {
  edit_list(record.tags, request.add_tags, request.remove_tags);
  edit_list(record.groups, request.add_groups, request.remove_groups);
  // A blank stage keeps the old one, whereas a blank owner below clears the link: " " is stored as
  // "".
  if (request.crm_stage && !blank_text(*request.crm_stage)) {
    record.crm_stage = trimmed_text(*request.crm_stage);
  }
  if (request.owner_contact_id) record.owner_contact_id = trimmed_text(*request.owner_contact_id);
}

}  // namespace

base::Result<BulkUpdateContactsRes> bulk_update_contacts(VaultManager& vault,
                                                         const BulkUpdateContactsReq& request) {
  std::unordered_set<std::string> ids;
  for (const std::string& id : request.ids) ids.insert(trimmed_text(id));
  if (ids.empty()) return BulkUpdateContactsRes{};
  const bool companies = is_company_kind(request.entity_kind);
  const QuendrialAuthConfig login = get_quendrial_auth(vault);
  const std::uint64_t now = vault.now_ms();
  BulkUpdateContactsRes result;
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  if (companies) {
    for (CompanyDto company : TRY(list_companies_conn(connection))) {
      if (!ids.contains(company.id)) continue;
      apply_common(company, request);
      UpsertCompanyReq save = company_request(company);
      save.id = company.id;
      TRY(upsert_company_conn(connection, save, now));
      ++result.updated;
    }
  } else {
    for (const PersonDirectoryDto& listed : TRY(list_people_directory_conn(connection, login))) {
      if (!ids.contains(listed.id)) continue;
      // The edit goes on with the returned person, so the save is made under that record's id and
      // not under listed.id.
      PersonDirectoryDto person =
          TRY(materialize_person_if_synthetic_conn(connection, listed, now));
      apply_common(person, request);
      // People alone take this link; the company branch ignores company_id.
      if (request.company_id) person.company_id = trimmed_text(*request.company_id);
      UpsertPersonDirectoryReq save = person_request(person);
      save.id = person.id;
      TRY(upsert_person_directory_conn(connection, save, now));
      ++result.updated;
    }
  }
  TRY(transaction.commit());
  return result;
}

}  // namespace varmello::vault
