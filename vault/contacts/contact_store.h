#pragma once
// The contact store: the base contacts of the `contacts` table, and on every listing the
// synthetic entries built afresh (never stored) for the signed-in account and for users seen on
// catalogued drives. A stored contact that carries the same identity suppresses the entry.

#include <cstdint>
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

enum class MergedContacts { left_out, included };

// Stored contacts by name (byte order), then the account entry, then the drive users.
base::Result<std::vector<ContactDto>> list_contacts_with_options(VaultManager& vault,
                                                                 MergedContacts merged);
base::Result<std::vector<ContactDto>> list_contacts(VaultManager& vault);
// The same on a connection whose lock the caller holds.
base::Result<std::vector<ContactDto>> list_contacts_conn(db::Connection& connection,
                                                         const QuendrialAuthConfig& login,
                                                         MergedContacts merged);
// Only the entries the list adds to the stored contacts (the account entry, then the drive
// users), each left out as there when a stored contact has its key; the stored contacts are
// read for their keys only, a row at a time.
base::Result<std::vector<ContactDto>> list_unstored_contacts_conn(db::Connection& connection,
                                                                  const QuendrialAuthConfig& login);

// Saves the base fields (name trimmed; a blank id makes a new "cnt_" id) and gives the stored
// row: an existing contact keeps its source and creation time. A request whose
// `expected_updated_at_ms` differs from the stored update time (0 for no row) is refused with
// the stale-record conflict of base/record_revision.h, checked under the write's lock.
base::Result<ContactDto> upsert_contact(VaultManager& vault, const UpsertContactReq& request);

// The stored update time of the contact `id` on a locked connection; 0 when there is no row.
base::Result<std::uint64_t> stored_contact_revision(db::Connection& connection,
                                                    std::string_view id);

// Whether a row with exactly this id was deleted. The profiles merged into it are detached in
// the same transaction, so that they are listed again instead of hanging under a missing one.
base::Result<bool> delete_contact(VaultManager& vault, std::string_view id);

inline constexpr std::string_view kContactNameRequired = "Contact name cannot be empty";

}  // namespace varmello::vault
