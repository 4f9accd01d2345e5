#pragma once
// The people and companies a run proposed (its contact sync made none the directory lacked),
// made once the user confirmed them, and the run's items linked to what was made: the mappings
// that named no contact take the new one's id. Synchronous database work.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/anonymisation/anonim_records.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::anonymise {

// The body of a confirmation: the entities the user kept, and the run whose items they are in.
struct ConfirmAnonimContactsReq {
  std::string job_id;
  std::vector<vault::ExtractedEntityInput> entities;
};
VARMELLO_RECORD(ConfirmAnonimContactsReq, JDEF(job_id), JREQ(entities));

struct ConfirmedAnonimContacts {
  std::uint64_t created = 0;
  std::uint64_t items_linked = 0;
};
VARMELLO_RECORD(ConfirmedAnonimContacts, JREQ(created), JREQ(items_linked));

// A person or company already made (by an earlier confirmation, or by hand) is found, not made
// twice. A failed item update leaves that item as it was.
base::Result<ConfirmedAnonimContacts> confirm_anonim_contacts(
    vault::VaultManager& vault, const ConfirmAnonimContactsReq& request);

}  // namespace varmello::anonymise
