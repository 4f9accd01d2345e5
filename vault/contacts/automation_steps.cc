/*
 * Turns one automation step into a bulk update request for a single contact. The action kind picks
 * which request field gets the trimmed value; group and company steps first consult their
 * catalogues, and the result is a Hungarian report with the number of records updated.
 */
#include "vault/contacts/automation_steps.h"

#include "vault/contacts/bulk_update.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/crm_catalogs.h"
#include "vault/contacts/matching_keys.h"

namespace varmello::vault {
namespace {

// Registers a group of this name unless one exists (names compared ignoring ASCII case).
void register_group(VaultManager& vault, const std::string& name) {
  auto groups = list_contact_groups(vault);
  // With the catalogue unreadable, nothing is added, since an existing group of that name could
  // not be ruled out.
  if (!groups) return;
  for (const auto& group : *groups) {
    if (equals_ignoring_ascii_case(group.name, name)) return;
  }
  (void)upsert_contact_group(vault, {.name = name});
}

// Accepts an exact id or a name in any ASCII case; the first company in list order that fits
// either wins. With no match, or an unreadable list, the value is passed on unchanged as the id.
std::string company_for(VaultManager& vault, const std::string& value) {
  for (const auto& company : list_companies(vault).value_or(std::vector<CompanyDto>{})) {
    if (company.id == value || equals_ignoring_ascii_case(company.name, value)) return company.id;
  }
  return value;
}

}  // namespace

base::Result<std::string> mutate_contact_from_automation(VaultManager& vault,
                                                         std::string_view entity_kind,
                                                         std::string_view target,
                                                         std::string_view action_kind,
                                                         std::string_view value) {
  // A skipped step is reported as a success with a message, not as an error.
  if (blank_text(value) || blank_text(target))
    return std::string("Üres cél vagy érték — kihagyva.");
  const std::string trimmed = trimmed_text(value);
  BulkUpdateContactsReq request{.entity_kind = std::string(entity_kind),
                                .ids = {std::string(target)}};
  if (action_kind == "contact_add_tag") {
    request.add_tags.push_back(trimmed);
  } else if (action_kind == "contact_remove_tag") {
    request.remove_tags.push_back(trimmed);
  } else if (action_kind == "contact_assign_group") {
    request.add_groups.push_back(trimmed);
    // Registration gives no result back, so the assignment goes ahead even if the catalogue was
    // not changed.
    register_group(vault, trimmed);
  } else if (action_kind == "contact_set_crm_stage") {
    request.crm_stage = trimmed;
  } else if (action_kind == "contact_assign_company") {
    request.company_id = company_for(vault, trimmed);
  }
  const BulkUpdateContactsRes result = TRY(bulk_update_contacts(vault, request));
  return "Kontakt frissítve (" + std::string(action_kind) + ": " + trimmed + ", " +
         std::to_string(result.updated) + " rekord).";
}

}  // namespace varmello::vault
