#pragma once
// The people directory: every contact of the contact list (merged and synthetic ones included)
// widened with its CRM and organisation-chart columns; the whole-record person upsert, the
// organisation-chart seat, the step that stores a synthetic entry, and the agents' directory
// data of `agent_contact_meta`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;
struct QuendrialAuthConfig;
namespace db {
class Connection;
}

base::Result<std::vector<PersonDirectoryDto>> list_people_directory(VaultManager& vault);
base::Result<std::vector<PersonDirectoryDto>> list_people_directory_conn(
    db::Connection& connection, const QuendrialAuthConfig& login);

base::Result<PersonDirectoryDto> upsert_person_directory(VaultManager& vault,
                                                         const UpsertPersonDirectoryReq& request);
base::Result<PersonDirectoryDto> upsert_person_directory_conn(
    db::Connection& connection, const UpsertPersonDirectoryReq& request, std::uint64_t now_ms);

// The given person when a row has its id; otherwise the person stored (keeping a source other
// than "manual").
base::Result<PersonDirectoryDto> materialize_person_if_synthetic(VaultManager& vault,
                                                                 const PersonDirectoryDto& person);
base::Result<PersonDirectoryDto> materialize_person_if_synthetic_conn(
    db::Connection& connection, const PersonDirectoryDto& person, std::uint64_t now_ms);

struct OrganigramSeat {
  std::string manager_contact_id;
  std::string department;
  std::string org_position;
  std::optional<std::string> company_id;
  std::optional<std::string> role_tag;
};

// Sets a person's seat in the organisation chart; a synthetic directory entry is stored first,
// so the seat is never lost. Fails with "Contact not found: <id>".
base::Result<PersonDirectoryDto> set_person_organigram_seat(VaultManager& vault,
                                                            std::string_view person_id,
                                                            const OrganigramSeat& seat);

base::Result<AgentContactMetaDto> upsert_agent_contact_meta(
    VaultManager& vault, std::string_view agent_id, const UpsertAgentContactMetaReq& request);
base::Result<std::vector<AgentContactMetaDto>> list_agent_contact_meta(VaultManager& vault);

}  // namespace varmello::vault
