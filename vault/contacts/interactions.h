#pragma once
// The CRM interaction log: calls, e-mails, meetings and notes recorded against a person or a
// company, newest first; logging one with a follow-up date sets the entity's next follow-up.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

struct ContactInteractionDto {
  std::string id;
  std::string entity_kind;
  std::string entity_id;
  std::string kind;
  std::string direction;
  std::string subject;
  std::string body;
  std::uint64_t occurred_at_ms = 0;
  std::uint64_t next_followup_ms = 0;
  std::string created_by;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(ContactInteractionDto, JREQ(id), JREQ(entity_kind), JREQ(entity_id), JREQ(kind),
                JREQ(direction), JREQ(subject), JREQ(body), JREQ(occurred_at_ms),
                JREQ(next_followup_ms), JREQ(created_by), JREQ(created_at_ms));

struct CreateContactInteractionReq {
  std::string entity_kind = default_person_entity_kind();
  std::string entity_id;
  std::string kind = "note";
  std::string direction = "outbound";
  std::string subject;
  std::string body;
  std::uint64_t occurred_at_ms = 0;
  std::uint64_t next_followup_ms = 0;
  std::string created_by;
};
VARMELLO_RECORD(CreateContactInteractionReq, JDEF(entity_kind), JREQ(entity_id), JDEF(kind),
                JDEF(direction), JDEF(subject), JDEF(body), JDEF(occurred_at_ms),
                JDEF(next_followup_ms), JDEF(created_by));

base::Result<ContactInteractionDto> add_contact_interaction(
    VaultManager& vault, const CreateContactInteractionReq& request);

// The 300 newest entries of the entity and of the profiles merged directly into it.
base::Result<std::vector<ContactInteractionDto>> list_contact_interactions(
    VaultManager& vault, std::string_view entity_kind, std::string_view entity_id);

base::Result<bool> delete_contact_interaction(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
