#pragma once
// Batch import of companies, then people. A row without an id is saved over the first stored
// record it matches (tax number or name for companies, e-mail or name for people, ASCII case
// ignored) when deduplication is on; people are linked to a company of the same name.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

struct ImportContactsBatchReq {
  std::vector<UpsertPersonDirectoryReq> people;
  std::vector<UpsertCompanyReq> companies;
  bool deduplicate = true;
};
VARMELLO_RECORD(ImportContactsBatchReq, JDEF(people), JDEF(companies), JDEF(deduplicate));

struct ImportContactsBatchRes {
  std::uint64_t people_created = 0;
  std::uint64_t people_updated = 0;
  std::uint64_t companies_created = 0;
  std::uint64_t companies_updated = 0;
  std::uint64_t skipped = 0;

  friend bool operator==(const ImportContactsBatchRes&, const ImportContactsBatchRes&) = default;
};
VARMELLO_RECORD(ImportContactsBatchRes, JREQ(people_created), JREQ(people_updated),
                JREQ(companies_created), JREQ(companies_updated), JREQ(skipped));

// Never fails for a row: a row that cannot be saved stays counted and the import goes on. The
// batch is written in one transaction, so a reader sees all of it or none.
base::Result<ImportContactsBatchRes> import_contacts_batch(VaultManager& vault,
                                                           ImportContactsBatchReq request);

}  // namespace varmello::vault
