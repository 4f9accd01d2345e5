#pragma once
// Changes of one contact made of the keys a window sent: the caller's `patch` turns the
// contact's stored fields (as the request that would write them back) into the request to save,
// so that a key the window did not send keeps the stored value. A contact not stored (a
// synthetic directory entry, or an id not known yet) starts from blank fields with that id.
//
// The save carries a revision: the window's `expected_updated_at_ms` when the patch sets one
// (a contact changed since it was loaded refuses the save, base/record_revision.h), else the
// update time of the fields the patch was applied to, so a change that lands between the read
// and the write is never written over: the patch is then applied again to the newer fields.

#include <functional>
#include <string_view>

#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

using ContactPatch = std::function<base::Result<UpsertContactReq>(UpsertContactReq stored)>;
using PersonPatch =
    std::function<base::Result<UpsertPersonDirectoryReq>(UpsertPersonDirectoryReq stored)>;

base::Result<ContactDto> update_contact(VaultManager& vault, std::string_view id,
                                        const ContactPatch& patch);
base::Result<PersonDirectoryDto> update_person_directory(VaultManager& vault, std::string_view id,
                                                         const PersonPatch& patch);

}  // namespace varmello::vault
