#pragma once
// The people the redaction found in one file, as entity mappings with their pseudonymous ids,
// and (when asked) one contact directory record per person.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "vault/anonymisation/anonim_records.h"
#include "vault/privacy/pii_tokens.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::anonymise {

struct EntityMappings {
  std::vector<vault::AnonimEntityMapping> mappings;
  std::uint64_t contacts_created = 0;
};

// One mapping per distinct person of `token_map` ("QV-CID" id keyed by the PII session salt,
// the token the redaction placed, the masked name). With `sync_to_contacts` each person is
// found in the contacts by the "Palquinder ID: " notes line or by name, else created with that
// line, and the mapping names the contact.
base::Result<EntityMappings> map_found_people(
    vault::VaultManager& vault, const std::vector<vault::PiiRedactionEntry>& token_map,
    bool sync_to_contacts);

}  // namespace varmello::anonymise
