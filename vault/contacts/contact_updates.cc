#include "vault/contacts/contact_updates.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/record_revision.h"
#include "vault/contacts/contact_store.h"
#include "vault/contacts/people_directory.h"

namespace varmello::vault {
namespace {

// Saves in a row that another change overtook before the patch of a save without a revision
// gives up (and answers the stale-record conflict).
constexpr int kAttempts = 8;

template <class Record>
std::optional<Record> find_by_id(std::vector<Record> records, std::string_view id) {
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&](const Record& record) { return record.id == id; });
  if (found == records.end()) return std::nullopt;
  return std::move(*found);
}

UpsertContactReq contact_request(const ContactDto& contact) {
  return UpsertContactReq{.id = contact.id,
                          .name = contact.name,
                          .email = contact.email,
                          .phone = contact.phone,
                          .company = contact.company,
                          .role_tag = contact.role_tag,
                          .quendrial_id = contact.quendrial_id,
                          .notes = contact.notes};
}

// `load` gives the stored record (or nothing), `as_request` its request form, `save` the upsert.
template <class Request, class Load, class AsRequest, class Patch, class Save>
auto patched_save(std::string_view id, Load load, AsRequest as_request, const Patch& patch,
                  Save save) -> decltype(save(std::declval<const Request&>())) {
  for (int attempt = 1;; ++attempt) {
    auto stored = TRY(load());
    Request base = stored ? as_request(*stored) : Request{};
    base.id = std::string(id);
    base.expected_updated_at_ms.reset();
    Request request = TRY(patch(std::move(base)));
    request.id = std::string(id);
    const bool window_revision = request.expected_updated_at_ms.has_value();
    if (!window_revision) request.expected_updated_at_ms = stored ? stored->updated_at_ms : 0;
    // A window's revision of a record deleted since is stale before anything else: the save's own
    // checks would otherwise judge the patch over an empty record ("name cannot be empty").
    if (window_revision) {
      TRY(base::check_record_revision(request.expected_updated_at_ms,
                                      stored ? stored->updated_at_ms : 0));
    }
    auto saved = save(request);
    if (saved || window_revision || !base::is_stale_record(saved.error()) || attempt == kAttempts) {
      return saved;
    }
  }
}

}  // namespace

base::Result<ContactDto> update_contact(VaultManager& vault, std::string_view id,
                                        const ContactPatch& patch) {
  auto load = [&]() -> base::Result<std::optional<ContactDto>> {
    return find_by_id(TRY(list_contacts_with_options(vault, MergedContacts::included)), id);
  };
  auto save = [&](const UpsertContactReq& request) { return upsert_contact(vault, request); };
  return patched_save<UpsertContactReq>(id, load, contact_request, patch, save);
}

base::Result<PersonDirectoryDto> update_person_directory(VaultManager& vault, std::string_view id,
                                                         const PersonPatch& patch) {
  auto load = [&]() -> base::Result<std::optional<PersonDirectoryDto>> {
    return find_by_id(TRY(list_people_directory(vault)), id);
  };
  auto save = [&](const UpsertPersonDirectoryReq& request) {
    return upsert_person_directory(vault, request);
  };
  return patched_save<UpsertPersonDirectoryReq>(id, load, person_request, patch, save);
}

}  // namespace varmello::vault
