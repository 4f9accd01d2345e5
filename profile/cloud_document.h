#pragma once
// The cloud copy of the profile document: the filter that clears what the sync mask leaves
// out, and the sealing of the sections with the account's cloud key (the plain `sections` of a
// sealed copy are the defaults; the real ones travel in `zk_sections_envelope`).

#include <string_view>

#include "base/result.h"
#include "profile/profile_document.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::profile {

// The associated data of every sealed profile (32 ASCII characters, fixed forever).
inline constexpr std::string_view kProfileSectionsSealLabel = "quendrial/v1/profile-sections/zk";
static_assert(kProfileSectionsSealLabel.size() == 32);

// A copy without `etag` and envelope, each section whose mask flag is off reset.
VuradProfileConfig filter_profile_by_mask(const VuradProfileConfig& document,
                                          const ProfileSyncMask& mask);

// Cuts a carried super-app snapshot to the tables `mask` selects, as an export with the mask's
// table choices would have it: a table left out becomes absent (the clipboard follows `notes`,
// the device directory stays with `contacts` or `drives`).
void keep_snapshot_tables(SuperAppSnapshotDto& snapshot, const ProfileSyncMask& mask);

// The stored document as a copy that leaves the machine (the export, the cloud push, the drive
// cloud sync, and the transfer backup and the chat relay on an empty cloud): filtered by its own
// mask, and with the snapshot it carries (a save keeps every table) cut to the tables the mask
// selects, so that a copy whose fresh export fails, or that gets none, still carries nothing the
// mask leaves out.
VuradProfileConfig local_document_for_cloud(const VuradProfileConfig& document);

// Seals `sections` for `account_id` (empty: no account) into `zk_sections_envelope` and resets
// the plain sections.
base::Result<VuradProfileConfig> seal_profile_for_cloud(vault::VaultManager& vault,
                                                        std::string_view account_id,
                                                        VuradProfileConfig document);

// Opens a sealed document's envelope into its sections; a plain document comes back as it is.
base::Result<VuradProfileConfig> open_profile_from_cloud(vault::VaultManager& vault,
                                                         std::string_view account_id,
                                                         VuradProfileConfig document);

}  // namespace varmello::profile
