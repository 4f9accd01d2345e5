/*
 * Checks the path of a profile document to the cloud and back: what the sync mask removes, what a
 * local document carries on a first upload, and how its sections are sealed with a vault and
 * opened again. The tests share one sample document whose filled sections show up as a difference
 * when they are wrongly kept or wrongly reset. The sealing test opens vaults in temporary folders
 * and passes the sealed document through JSON text, so it covers the serialized form too.
 */
#include "profile/cloud_document.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "vault/superapp/snapshot_records.h"
#include "vault/vault_manager.h"

namespace varmello::profile {
namespace {

VuradProfileConfig sample_profile() {
  auto document = VuradProfileConfig::fresh();
  // The quotes belong to the value: an HTTP entity tag is a quoted string.
  document.etag = "\"4\"";
  document.sections.general.theme = "dark";
  document.sections.workspaces.push_back({.id = "w", .name = "W"});
  document.sections.hotlist.push_back({"local:///a", "A"});
  document.sections.locales.push_back({.code = "xx", .name = "X"});
  document.sections.sync_prefs = {"box", 5};
  document.sections.editor_prefs.font_size = 20;
  document.sections.app_settings.vault.clipboard_clear_secs = 1;
  document.sections.brindlet_presets.push_back({.id = "p", .name = "P"});
  return document;
}

TEST(FilterProfileByMask, ResetsExactlyTheSectionsWhoseFlagIsOff) {
  auto document = sample_profile();
  document.zk_sections_envelope = vault::ZkCloudEnvelope{};
  auto all = filter_profile_by_mask(document, ProfileSyncMask{});
  // Even the default mask drops the etag and the envelope. Both were set on the input, so their
  // absence is the filter's doing.
  EXPECT_FALSE(all.etag);
  EXPECT_FALSE(all.zk_sections_envelope);
  EXPECT_EQ(all.sections, document.sections);

  // The flags are given by position. A flag added at the end of ProfileSyncMask would take its
  // default here, so this list needs one more false to keep meaning "all off".
  ProfileSyncMask none{false, false, false, false, false, false, false, false, false,
                       false, false, false, false, false, false, false, false};
  auto cleared = filter_profile_by_mask(document, none);
  // This section is compared with record_default(), while sync_prefs, editor_prefs and
  // app_settings below are compared with a plain {}.
  EXPECT_EQ(cleared.sections.general, GeneralProfileSection::record_default());
  EXPECT_TRUE(cleared.sections.workspaces.empty());
  EXPECT_TRUE(cleared.sections.hotlist.empty());
  EXPECT_TRUE(cleared.sections.locales.empty());
  EXPECT_EQ(cleared.sections.sync_prefs, SyncPrefsSection{});
  EXPECT_EQ(cleared.sections.editor_prefs, EditorPrefsSection{});
  EXPECT_EQ(cleared.sections.app_settings, AppSettingsBundle{});
  EXPECT_EQ(cleared.sections.brindlet_presets.size(), 1u);  // always travels
  // The mask passed in steers the filter but is not written into the result, which keeps the
  // document's own mask.
  EXPECT_EQ(cleared.sync_mask, document.sync_mask);
  // The input is not changed.
  EXPECT_EQ(document.sections.general.theme, "dark");
  EXPECT_TRUE(document.etag);
}

// The first copy of the transfer backup and the chat relay on an empty cloud: what the mask
// leaves out never leaves, the carried snapshot's tables included.
TEST(LocalDocumentForCloud, CarriesOnlyWhatTheMaskLetsLeave) {
  auto document = sample_profile();
  // The tables are emplaced empty. A present but empty table differs from an absent one, which is
  // enough for the checks below to see what was taken out.
  auto& snapshot = document.sections.superapp_snapshot.emplace();
  snapshot.projects.emplace();
  snapshot.talk_channels.emplace();
  snapshot.talk_messages.emplace();
  snapshot.contacts.emplace();
  snapshot.drives.emplace();
  snapshot.devices.emplace();
  snapshot.notes.emplace();
  snapshot.clipboard_items.emplace();
  snapshot.automations.emplace();

  auto everything = local_document_for_cloud(document);
  EXPECT_FALSE(everything.etag);
  EXPECT_EQ(everything.sections, document.sections) << "the default mask lets all of it leave";

  // Five tables are expected to go below, although only notes and contacts share their name with a
  // flag turned off here.
  document.sync_mask.hotlist = false;
  document.sync_mask.general = false;
  document.sync_mask.notes = false;
  document.sync_mask.murrowen = false;
  document.sync_mask.contacts = false;
  auto outgoing = local_document_for_cloud(document);
  EXPECT_TRUE(outgoing.sections.hotlist.empty());
  EXPECT_EQ(outgoing.sections.general, GeneralProfileSection::record_default());
  // A fatal ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(outgoing.sections.superapp_snapshot);
  const auto& kept = *outgoing.sections.superapp_snapshot;
  EXPECT_FALSE(kept.notes);
  EXPECT_FALSE(kept.clipboard_items);
  EXPECT_FALSE(kept.talk_channels);
  EXPECT_FALSE(kept.talk_messages);
  EXPECT_FALSE(kept.contacts);
  EXPECT_TRUE(kept.devices) << "the drives still carry the device directory";
  EXPECT_TRUE(kept.projects);
  EXPECT_TRUE(kept.automations);
  EXPECT_EQ(outgoing.sections.brindlet_presets, document.sections.brindlet_presets);
  EXPECT_EQ(document.sections.hotlist.size(), 1u) << "the stored document is not changed";

  // The counterpart of the devices check above: with drives off as well, the device directory goes
  // too. The snapshot itself must still be present, because it is dereferenced here.
  document.sync_mask.drives = false;
  EXPECT_FALSE(local_document_for_cloud(document).sections.superapp_snapshot->devices);
}

TEST(SealProfileForCloud, SealedSectionsOpenOnlyWithTheKeyAndLabel) {
  base::testing::TempDir dir;
  auto vault = vault::VaultManager::open(dir.path() / "vault").value();
  auto document = sample_profile();
  auto sealed = seal_profile_for_cloud(vault, "acct-1", document).value();
  ASSERT_TRUE(sealed.zk_sections_envelope);
  EXPECT_EQ(sealed.zk_sections_envelope->aad, kProfileSectionsSealLabel);
  EXPECT_EQ(sealed.sections, VuradProfileSections{});
  // The two strings searched for are values that sample_profile() put into sync_prefs and hotlist.
  auto text = base::json::to_json(sealed);
  EXPECT_EQ(text.find("box"), std::string::npos);  // nothing of the sections in the clear
  EXPECT_EQ(text.find("local:///a"), std::string::npos);

  // Opening the parsed text instead of `sealed` shows that the envelope survives serialization.
  auto wire = base::json::read_json<VuradProfileConfig>(text).value();
  auto opened = open_profile_from_cloud(vault, "acct-1", wire).value();
  EXPECT_FALSE(opened.zk_sections_envelope);
  EXPECT_EQ(opened.sections, document.sections);

  // Another machine's vault with no key for the account, or another label, cannot open it.
  base::testing::TempDir other_dir;
  auto other = vault::VaultManager::open(other_dir.path() / "vault").value();
  EXPECT_FALSE(open_profile_from_cloud(other, "", wire));
  EXPECT_FALSE(open_profile_from_cloud(vault, "acct-2", wire));
  // Altered on a copy with the rest of the envelope untouched, so the label alone accounts for the
  // refusal.
  auto relabelled = wire;
  relabelled.zk_sections_envelope->aad = "quendrial/v1/something-else/zk!";
  EXPECT_FALSE(open_profile_from_cloud(vault, "acct-1", relabelled));

  // A plain document is opened unchanged.
  auto plain = open_profile_from_cloud(vault, "acct-1", document).value();
  EXPECT_EQ(plain.sections, document.sections);
}

}  // namespace
}  // namespace varmello::profile
