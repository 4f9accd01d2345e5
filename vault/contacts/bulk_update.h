#pragma once
// Bulk edits of many people or companies at once: tags and groups added and removed, the
// company link, the CRM stage and the owner. The whole edit is one transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

struct BulkUpdateContactsReq {
  std::string entity_kind = default_person_entity_kind();
  std::vector<std::string> ids;
  std::vector<std::string> add_tags;
  std::vector<std::string> remove_tags;
  std::vector<std::string> add_groups;
  std::vector<std::string> remove_groups;
  std::optional<std::string> company_id;
  std::optional<std::string> crm_stage;
  std::optional<std::string> owner_contact_id;
};
VARMELLO_RECORD(BulkUpdateContactsReq, JDEF(entity_kind), JREQ(ids), JDEF(add_tags),
                JDEF(remove_tags), JDEF(add_groups), JDEF(remove_groups), JDEF(company_id),
                JDEF(crm_stage), JDEF(owner_contact_id));

struct BulkUpdateContactsRes {
  std::uint64_t updated = 0;
};
VARMELLO_RECORD(BulkUpdateContactsRes, JREQ(updated));

// The number of records written; a record that cannot be written fails the whole edit and
// nothing is written.
base::Result<BulkUpdateContactsRes> bulk_update_contacts(VaultManager& vault,
                                                         const BulkUpdateContactsReq& request);

}  // namespace varmello::vault
