#pragma once
// The profile document (`VuradProfileConfig`): one JSON document per profile with the user's
// settings across modules, the data that travels with the profile, the mask of what its copies
// carry and the bookkeeping of its cloud copy. Every record is declared once; the reader takes
// the object or the positional array form, gives absent keys their defaults and refuses a key
// given twice. Writing is a pure function of the value, so equal documents give equal text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/json_describe.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "core/smart_copy_presets.h"
#include "core/transfer_audit.h"
#include "core/transfer_snapshot.h"
#include "profile/module_settings.h"
#include "profile/workspace_records.h"
#include "vault/privacy/zk_envelope.h"
#include "vault/superapp/snapshot_document.h"

namespace varmello::profile {

std::string default_layout_mode();
std::string default_view_mode();
std::string default_editor_mode();
std::string default_app_id();

// The cloud service's base address: the environment's QUENDRIAL_CLOUD_URL when not blank (a
// deployment or a test points it elsewhere), else the built-in address. No trailing "/".
std::string cloud_base_url();
// The default cloud profile endpoint: cloud_base_url() followed by "/api/v1/vurad-sync".
std::string default_cloud_endpoint();

inline constexpr std::string_view kCloudProfilePath = "/api/v1/vurad-sync";

struct GeneralProfileSection {
  // Member values are those of absent keys; record_default() is the section that stands in
  // for a missing or blanked `general`.
  std::string theme = default_theme();
  std::string language = default_lang();
  bool show_hidden = false;
  bool verify_after_copy = false;
  std::string conflict_policy = default_policy();
  std::string layout_mode = default_layout_mode();
  std::string view_mode = default_view_mode();
  bool sync_nav = false;
  std::string active_workspace_id;
  std::vector<std::string> installed_apps;
  std::vector<std::string> pinned_widgets;

  static GeneralProfileSection record_default();
  friend bool operator==(const GeneralProfileSection&, const GeneralProfileSection&) = default;
};
VARMELLO_RECORD(GeneralProfileSection, JDEF(theme), JDEF(language), JDEF(show_hidden),
                JDEF(verify_after_copy), JDEF(conflict_policy), JDEF(layout_mode), JDEF(view_mode),
                JDEF(sync_nav), JDEF(active_workspace_id), JDEF(installed_apps),
                JDEF(pinned_widgets));

}  // namespace varmello::profile

// A present `general` object starts from the values of absent keys, not from the record default
// that the bundle holds for a missing section (profile_document_codec.cc).
VARMELLO_EXTERN_CODEC(varmello::profile::GeneralProfileSection);

namespace varmello::profile {

struct EditorPrefsSection {
  bool autosave = true;
  bool confirm_unsaved_close = true;
  bool csv_colorize = true;
  std::uint16_t font_size = 13;
  std::string editor_mode = default_editor_mode();
  friend bool operator==(const EditorPrefsSection&, const EditorPrefsSection&) = default;
};
VARMELLO_RECORD(EditorPrefsSection, JDEF(autosave), JDEF(confirm_unsaved_close), JDEF(csv_colorize),
                JDEF(font_size), JDEF(editor_mode));

struct SyncPrefsSection {
  std::string device_name;
  std::uint64_t sync_interval_secs = 30;
  friend bool operator==(const SyncPrefsSection&, const SyncPrefsSection&) = default;
};
VARMELLO_RECORD(SyncPrefsSection, JDEF(device_name), JDEF(sync_interval_secs));

struct HotlistProfileItem {
  std::string uri;
  std::string label;
  friend bool operator==(const HotlistProfileItem&, const HotlistProfileItem&) = default;
};
VARMELLO_RECORD(HotlistProfileItem, JREQ(uri), JREQ(label));

struct ProfileSyncMask {
  bool general = true;
  bool workspaces = true;
  bool hotlist = true;
  bool locales = true;
  bool sync_prefs = true;
  bool editor_prefs = true;
  bool app_settings = true;
  bool projects = true;
  bool murrowen = true;
  bool contacts = true;
  bool drives = true;
  bool agents = true;
  bool remote_hosts = true;
  bool shares_tickets = true;
  bool notes = true;
  bool automations = true;
  bool cloud_sync_enabled = false;
  friend bool operator==(const ProfileSyncMask&, const ProfileSyncMask&) = default;
};
VARMELLO_RECORD(ProfileSyncMask, JDEF(general), JDEF(workspaces), JDEF(hotlist), JDEF(locales),
                JDEF(sync_prefs), JDEF(editor_prefs), JDEF(app_settings), JDEF(projects),
                JDEF(murrowen), JDEF(contacts), JDEF(drives), JDEF(agents), JDEF(remote_hosts),
                JDEF(shares_tickets), JDEF(notes), JDEF(automations), JDEF(cloud_sync_enabled));

// The module records of the vault as one object of fourteen optional lists (vault/superapp).
using SuperAppSnapshotDto = vault::SuperAppSnapshotDto;

inline constexpr std::string_view kCurrentTermsVersion = "2026.05-alpha";

struct TermsAcceptanceRecord {
  std::string terms_version;
  std::uint64_t accepted_at_ms = 0;
  std::string locale;
  std::string app_version;
  friend bool operator==(const TermsAcceptanceRecord&, const TermsAcceptanceRecord&) = default;
};
VARMELLO_RECORD(TermsAcceptanceRecord, JREQ(terms_version), JREQ(accepted_at_ms), JDEF(locale),
                JDEF(app_version));

struct VuradProfileSections {
  GeneralProfileSection general = GeneralProfileSection::record_default();
  std::vector<WorkspaceDto> workspaces;
  std::vector<HotlistProfileItem> hotlist;
  std::vector<CustomLocale> locales;
  SyncPrefsSection sync_prefs;
  EditorPrefsSection editor_prefs;
  AppSettingsBundle app_settings;
  std::optional<SuperAppSnapshotDto> superapp_snapshot;
  std::vector<core::TransferJobCloudSnapshot> transfer_states;
  std::vector<core::TransferAuditEntry> transfer_audit;
  std::vector<core::BrindletPreset> brindlet_presets;
  friend bool operator==(const VuradProfileSections&, const VuradProfileSections&) = default;
};
VARMELLO_RECORD(VuradProfileSections, JDEF(general), JDEF(workspaces), JDEF(hotlist), JDEF(locales),
                JDEF(sync_prefs), JDEF(editor_prefs), JDEF(app_settings), JDEF(superapp_snapshot),
                JDEF(transfer_states), JDEF(transfer_audit), JDEF(brindlet_presets));

struct VuradProfileConfig {
  // Member values are those of absent keys (so `updated_at_ms` reads as 0); fresh() is the
  // document of a profile that has none stored yet.
  std::uint32_t schema_version = 1;
  std::string app_id = default_app_id();
  std::uint64_t updated_at_ms = 0;
  std::optional<std::string> account_sub;
  std::string cloud_endpoint_url = default_cloud_endpoint();
  std::optional<std::string> etag;
  ProfileSyncMask sync_mask;
  VuradProfileSections sections;
  std::optional<vault::ZkCloudEnvelope> zk_sections_envelope;
  std::optional<TermsAcceptanceRecord> terms_acceptance;

  // The default document, stamped with the current time.
  static VuradProfileConfig fresh();
};
VARMELLO_RECORD(VuradProfileConfig, JDEF(schema_version), JDEF(app_id), JDEF(updated_at_ms),
                JDEF(account_sub), JDEF(cloud_endpoint_url), JDEF(etag), JDEF(sync_mask),
                JDEF(sections), JOMIT(zk_sections_envelope), JDEF(terms_acceptance));

}  // namespace varmello::profile

// The document's reader and writer are compiled once, in profile_document_codec.cc.
VARMELLO_EXTERN_CODEC(varmello::profile::VuradProfileSections);
VARMELLO_EXTERN_CODEC(varmello::profile::VuradProfileConfig);

namespace varmello::profile {

// The document read from a stored file or a cloud answer; the failure is the reader's text with
// its line and column.
base::Result<VuradProfileConfig> parse_profile_document(std::string_view text);

}  // namespace varmello::profile
