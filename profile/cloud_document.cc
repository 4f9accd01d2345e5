/*
 * Prepares the profile document for leaving the machine and reads it back. Filtering and sealing
 * are separate steps: sealing encrypts the sections as they come, so a document has to be filtered
 * before it is sealed. Opening needs the same account and label as sealing.
 */
#include "profile/cloud_document.h"

#include "vault/privacy/zk_envelope.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::profile {

VuradProfileConfig filter_profile_by_mask(const VuradProfileConfig& document,
                                          const ProfileSyncMask& mask) {
  VuradProfileConfig copy = document;
  // The flags cannot reach into sealed content, so an envelope kept here could carry sections that
  // the mask leaves out.
  copy.etag.reset();
  copy.zk_sections_envelope.reset();
  auto& sections = copy.sections;
  if (!mask.general) sections.general = GeneralProfileSection::record_default();
  if (!mask.workspaces) sections.workspaces.clear();
  if (!mask.hotlist) sections.hotlist.clear();
  if (!mask.locales) sections.locales.clear();
  if (!mask.sync_prefs) sections.sync_prefs = SyncPrefsSection{};
  if (!mask.editor_prefs) sections.editor_prefs = EditorPrefsSection{};
  if (!mask.app_settings) sections.app_settings = AppSettingsBundle{};
  return copy;
}

// A table not named here stays whatever the mask says, so a new one needs its own line.
void keep_snapshot_tables(SuperAppSnapshotDto& snapshot, const ProfileSyncMask& mask) {
  if (!mask.projects) snapshot.projects.reset();
  if (!mask.murrowen) {
    snapshot.talk_channels.reset();
    snapshot.talk_messages.reset();
  }
  if (!mask.contacts) snapshot.contacts.reset();
  if (!mask.drives) snapshot.drives.reset();
  if (!mask.contacts && !mask.drives) snapshot.devices.reset();
  if (!mask.agents) {
    snapshot.agents.reset();
    snapshot.agent_sessions.reset();
  }
  if (!mask.remote_hosts) snapshot.remote_hosts.reset();
  if (!mask.shares_tickets) {
    snapshot.share_links.reset();
    snapshot.tickets.reset();
  }
  if (!mask.notes) {
    snapshot.notes.reset();
    snapshot.clipboard_items.reset();
  }
  if (!mask.automations) snapshot.automations.reset();
}

VuradProfileConfig local_document_for_cloud(const VuradProfileConfig& document) {
  VuradProfileConfig outgoing = filter_profile_by_mask(document, document.sync_mask);
  // The filter above leaves the snapshot alone, so its tables are cut here, in place.
  if (auto& snapshot = outgoing.sections.superapp_snapshot) {
    keep_snapshot_tables(*snapshot, document.sync_mask);
  }
  return outgoing;
}

base::Result<VuradProfileConfig> seal_profile_for_cloud(vault::VaultManager& vault,
                                                        std::string_view account_id,
                                                        VuradProfileConfig document) {
  // The sections must be sealed before the reset below, or the envelope would hold the defaults.
  auto envelope = TRY(vault::seal_cloud_json_for_account(
      vault, account_id, kProfileSectionsSealLabel, document.sections));
  document.zk_sections_envelope = std::move(envelope);
  document.sections = VuradProfileSections{};
  return document;
}

base::Result<VuradProfileConfig> open_profile_from_cloud(vault::VaultManager& vault,
                                                         std::string_view account_id,
                                                         VuradProfileConfig document) {
  auto envelope = std::move(document.zk_sections_envelope);
  // Moving from an optional does not empty it, hence the reset.
  document.zk_sections_envelope.reset();
  if (!envelope) return document;
  // A failed opening returns the error without a document, so default sections are not mistaken
  // for the real ones.
  document.sections = TRY(vault::open_cloud_json_for_account<VuradProfileSections>(
      vault, account_id, kProfileSectionsSealLabel, *envelope));
  return document;
}

}  // namespace varmello::profile
