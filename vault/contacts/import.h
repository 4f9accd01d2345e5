#pragma once
// Batch import of companies, then people. A row without an id is saved over the first stored
// record it matches (tax number or name for companies, e-mail or name for people, ASCII case
// ignored) when deduplication is on, taking the values the row gives and keeping the stored
// ones it leaves empty; people are linked to a company of the same name.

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
  // Rows that could not be saved (for example a save made from a stale copy); they are in none
  // of the other counts and nothing of them was written.
  std::uint64_t failed = 0;

  friend bool operator==(const ImportContactsBatchRes&, const ImportContactsBatchRes&) = default;
};
VARMELLO_RECORD(ImportContactsBatchRes, JREQ(people_created), JREQ(people_updated),
                JREQ(companies_created), JREQ(companies_updated), JREQ(skipped),
                JDEF(failed));

// A row that cannot be saved is counted in `failed` only, leaves nothing behind and the import
// goes on; the other counts are the rows actually written. The batch is written in one
// transaction, so a reader sees all of it or none; the call fails (and keeps nothing) only when
// the database cannot go on with the transaction.
base::Result<ImportContactsBatchRes> import_contacts_batch(VaultManager& vault,
                                                           ImportContactsBatchReq request);

}  // namespace varmello::vault
