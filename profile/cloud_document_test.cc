#include "profile/cloud_document.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "vault/vault_manager.h"

namespace varmello::profile {
namespace {

VuradProfileConfig sample_profile() {
  auto document = VuradProfileConfig::fresh();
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
  EXPECT_FALSE(all.etag);
  EXPECT_FALSE(all.zk_sections_envelope);
  EXPECT_EQ(all.sections, document.sections);

  ProfileSyncMask none{false, false, false, false, false, false, false, false, false,
                       false, false, false, false, false, false, false, false};
  auto cleared = filter_profile_by_mask(document, none);
  EXPECT_EQ(cleared.sections.general, GeneralProfileSection::record_default());
  EXPECT_TRUE(cleared.sections.workspaces.empty());
  EXPECT_TRUE(cleared.sections.hotlist.empty());
  EXPECT_TRUE(cleared.sections.locales.empty());
  EXPECT_EQ(cleared.sections.sync_prefs, SyncPrefsSection{});
  EXPECT_EQ(cleared.sections.editor_prefs, EditorPrefsSection{});
  EXPECT_EQ(cleared.sections.app_settings, AppSettingsBundle{});
  EXPECT_EQ(cleared.sections.brindlet_presets.size(), 1u);  // always travels
  EXPECT_EQ(cleared.sync_mask, document.sync_mask);
  // The input is not changed.
  EXPECT_EQ(document.sections.general.theme, "dark");
  EXPECT_TRUE(document.etag);
}

TEST(SealProfileForCloud, SealedSectionsOpenOnlyWithTheKeyAndLabel) {
  base::testing::TempDir dir;
  auto vault = vault::VaultManager::open(dir.path() / "vault").value();
  auto document = sample_profile();
  auto sealed = seal_profile_for_cloud(vault, "acct-1", document).value();
  ASSERT_TRUE(sealed.zk_sections_envelope);
  EXPECT_EQ(sealed.zk_sections_envelope->aad, kProfileSectionsSealLabel);
  EXPECT_EQ(sealed.sections, VuradProfileSections{});
  auto text = base::json::to_json(sealed);
  EXPECT_EQ(text.find("box"), std::string::npos);  // nothing of the sections in the clear
  EXPECT_EQ(text.find("local:///a"), std::string::npos);

  auto wire = base::json::read_json<VuradProfileConfig>(text).value();
  auto opened = open_profile_from_cloud(vault, "acct-1", wire).value();
  EXPECT_FALSE(opened.zk_sections_envelope);
  EXPECT_EQ(opened.sections, document.sections);

  // Another machine's vault with no key for the account, or another label, cannot open it.
  base::testing::TempDir other_dir;
  auto other = vault::VaultManager::open(other_dir.path() / "vault").value();
  EXPECT_FALSE(open_profile_from_cloud(other, "", wire));
  EXPECT_FALSE(open_profile_from_cloud(vault, "acct-2", wire));
  auto relabelled = wire;
  relabelled.zk_sections_envelope->aad = "quendrial/v1/something-else/zk!";
  EXPECT_FALSE(open_profile_from_cloud(vault, "acct-1", relabelled));

  // A plain document is opened unchanged.
  auto plain = open_profile_from_cloud(vault, "acct-1", document).value();
  EXPECT_EQ(plain.sections, document.sections);
}

}  // namespace
}  // namespace varmello::profile
