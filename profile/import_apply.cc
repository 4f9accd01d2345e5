/*
 * Merges an incoming profile document into the stored one inside a single update_profile_file
 * callback, so each decision is made against the document as that call hands it over. Plain
 * sections are replaced under their mask flags, while workspaces and locales go through their
 * record folders and are read back from there. Transfer states, audit rows, presets and terms are
 * merged by their own rules without asking the mask. The first error returned by a step ends the
 * callback.
 */
#include "profile/import_apply.h"

#include "base/clock.h"
#include "core/smart_copy_presets.h"
#include "core/transfer_audit.h"
#include "core/transfer_snapshot.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "profile/workspace_files.h"

namespace varmello::profile {

namespace {

// With nothing stored, any record is taken. Otherwise only a record of the current version can
// win: against an outdated one whatever the times, against a current one only with a strictly
// later time, so a tie keeps the stored record. Example: a current record accepted at 10 replaces
// an outdated one accepted at 50.
bool incoming_terms_win(const std::optional<TermsAcceptanceRecord>& stored,
                        const TermsAcceptanceRecord& incoming) {
  if (!stored) return true;
  bool incoming_current = incoming.terms_version == kCurrentTermsVersion;
  bool stored_current = stored->terms_version == kCurrentTermsVersion;
  if (incoming_current && !stored_current) return true;
  return incoming_current && stored_current && incoming.accepted_at_ms > stored->accepted_at_ms;
}

// Each workspace is copied because its id is replaced by the validated form before saving. A bad
// id drops only that workspace, but a failed save ends the import, with the files saved before it
// left in the folder.
base::Result<void> import_workspaces(const ImportPaths& paths, const VuradProfileConfig& incoming,
                                     VuradProfileConfig& stored) {
  for (auto workspace : incoming.sections.workspaces) {
    auto id = validate_workspace_id(workspace.id);
    if (!id) continue;
    workspace.id = std::move(*id);
    TRY(save_workspace(paths.workspaces_dir, workspace));
  }
  // The section is refilled from the folder rather than from the incoming list, so workspaces that
  // exist only here stay in it.
  stored.sections.workspaces = TRY(load_or_seed_workspaces(paths.workspaces_dir));
  return {};
}

// Follows the same pattern as the workspaces: bad codes are skipped, a failed save is an error,
// and the section mirrors the folder afterwards.
base::Result<void> import_locales(const ImportPaths& paths, const VuradProfileConfig& incoming,
                                  VuradProfileConfig& stored) {
  for (auto locale : incoming.sections.locales) {
    auto code = validate_locale_code(locale.code);
    if (!code) continue;
    locale.code = std::move(*code);
    TRY(save_custom_locale(paths.locales_dir, locale));
  }
  stored.sections.locales = load_saved_locales(paths.locales_dir);
  return {};
}

}  // namespace

base::Result<VuradProfileConfig> apply_profile_import_sync(const ImportPaths& paths,
                                                           const VuradProfileConfig& incoming,
                                                           const ProfileSyncMask& mask,
                                                           KeptSyncMask kept) {
  return update_profile_file(
      paths.profile_path, [&](VuradProfileConfig& stored) -> base::Result<void> {
        if (kept == KeptSyncMask::apply_mask) stored.sync_mask = mask;
        // Where the cloud copy, the drive and transfer backups and the chat relay are sent, with
        // the user's access token, stays this profile's own: a document brought in from a file
        // or from the cloud answer never names the host that the user's data goes to.
        stored.cloud_endpoint_url = endpoint_or_default(std::move(stored.cloud_endpoint_url));
        // A document without an etag leaves the stored one in place.
        if (incoming.etag) stored.etag = incoming.etag;
        const auto& from = incoming.sections;
        auto& to = stored.sections;
        if (mask.general) to.general = from.general;
        // Taken whole, so an empty incoming hotlist empties the stored one. For workspaces and
        // locales below, an empty list changes nothing, even with the flag on.
        if (mask.hotlist) to.hotlist = from.hotlist;
        if (mask.sync_prefs) to.sync_prefs = from.sync_prefs;
        if (mask.editor_prefs) to.editor_prefs = from.editor_prefs;
        if (mask.app_settings) to.app_settings = from.app_settings;
        if (mask.workspaces && !from.workspaces.empty())
          TRY(import_workspaces(paths, incoming, stored));
        if (mask.locales && !from.locales.empty()) TRY(import_locales(paths, incoming, stored));
        if (!from.transfer_states.empty()) {
          to.transfer_states =
              core::merge_transfer_states(std::move(to.transfer_states), from.transfer_states);
        }
        if (!from.transfer_audit.empty()) {
          to.transfer_audit =
              core::merge_transfer_audit(std::move(to.transfer_audit), from.transfer_audit);
        }
        if (incoming.terms_acceptance &&
            incoming_terms_win(stored.terms_acceptance, *incoming.terms_acceptance)) {
          stored.terms_acceptance = incoming.terms_acceptance;
        }
        if (!from.brindlet_presets.empty()) {
          to.brindlet_presets =
              core::merge_brindlet_presets(std::move(to.brindlet_presets), from.brindlet_presets);
        }
        // The time of this change by the local clock; the incoming document's own time is not
        // used.
        stored.updated_at_ms = base::unix_ms();
        return base::Result<void>();
      });
}

}  // namespace varmello::profile
