#pragma once
// Merging duplicate people or companies into a primary profile, and detaching one secondary
// again. Each runs in one transaction: a failure part-way leaves every record as it was.

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

struct MergeContactsReq {
  std::string entity_kind = default_person_entity_kind();
  std::string target_id;
  std::vector<std::string> source_ids;
};
VARMELLO_RECORD(MergeContactsReq, JDEF(entity_kind), JREQ(target_id), JREQ(source_ids));

struct UnmergeContactReq {
  std::string entity_kind = default_person_entity_kind();
  std::string child_id;
};
VARMELLO_RECORD(UnmergeContactReq, JDEF(entity_kind), JREQ(child_id));

// Whether an entity kind names companies: "company" ignoring ASCII case, untrimmed.
bool is_company_kind(std::string_view entity_kind);

// The primary's record after the merge (a person or a company, keys in byte order), with its
// `merged_children`.
base::Result<base::json::Value> merge_contacts(VaultManager& vault,
                                               const MergeContactsReq& request);

// Whether a row was updated (clearing the child's merge link).
base::Result<bool> unmerge_contact(VaultManager& vault, const UnmergeContactReq& request);

// The folding rules, applied to the primary's working record for one source.
void fold_person_into(PersonDirectoryDto& primary, const PersonDirectoryDto& source);
void fold_company_into(CompanyDto& primary, const CompanyDto& source);

}  // namespace varmello::vault
