#pragma once
// The people and companies of one anonymised file linked to the contact directory: each gets a
// pseudonymous id ("QV-ORG" / "QV-CID") keyed by the PII session salt, is found in the company
// list or the people directory (or created there, marked "palquinder", people in the group
// "Palquinder Vault"), and yields one entity mapping per non-empty field with the token that
// stands for the value in the anonymised text. Synchronous database work.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/anonymisation/anonim_records.h"

namespace varmello::vault {

class VaultManager;

inline constexpr std::string_view kPalquinderTag = "palquinder";
inline constexpr std::string_view kPalquinderGroup = "Palquinder Vault";

// Whether a person or company the directory does not hold yet is made, or only proposed so that
// the user confirms it first (its mappings then name no contact).
enum class NewContacts { create, propose };

struct EntityContactSync {
  std::vector<AnonimEntityMapping> mappings;
  // Companies and people created by the call.
  std::uint64_t created = 0;
  // With `NewContacts::propose`: the entities (trimmed, each once) whose person or company the
  // directory lacks, as `sync_anonymized_entities_to_contacts` takes them to create them.
  std::vector<ExtractedEntityInput> proposed;
};

// Entities without a name, company, e-mail or phone are skipped. A failed company creation or
// person update is dropped (the mappings still come back); a failed person creation fails the
// whole call. Nothing runs in one transaction: records written before a failure stay.
base::Result<EntityContactSync> sync_anonymized_entities_to_contacts(
    VaultManager& vault, const std::vector<ExtractedEntityInput>& entities,
    NewContacts new_contacts = NewContacts::create);

}  // namespace varmello::vault
