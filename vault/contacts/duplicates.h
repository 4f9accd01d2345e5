#pragma once
// Duplicate detection: groups of people or of companies that share a normalised e-mail, phone
// or name (tax or registration number for companies). Read-only.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

struct DuplicateContactClusterDto {
  std::string entity_kind;
  std::string match_reason;
  std::string match_value;
  std::vector<MergedContactSummaryDto> items;

  friend bool operator==(const DuplicateContactClusterDto&,
                         const DuplicateContactClusterDto&) = default;
};
VARMELLO_RECORD(DuplicateContactClusterDto, JREQ(entity_kind), JREQ(match_reason),
                JREQ(match_value), JREQ(items));

// The clusters for "person", "company" or "all" (absent), trimmed and ASCII-lowered; any other
// kind finds nothing. Within each key kind the clusters come in the order in which their key
// first appears in the source list, so the same data always gives the same answer.
base::Result<std::vector<DuplicateContactClusterDto>> detect_contact_duplicates(
    VaultManager& vault, const std::optional<std::string>& entity_kind);

// The same over lists already read (the people directory and the company list).
std::vector<DuplicateContactClusterDto> person_duplicate_clusters(
    const std::vector<PersonDirectoryDto>& people, std::vector<std::string>& signatures);
std::vector<DuplicateContactClusterDto> company_duplicate_clusters(
    const std::vector<CompanyDto>& companies, std::vector<std::string>& signatures);

}  // namespace varmello::vault
