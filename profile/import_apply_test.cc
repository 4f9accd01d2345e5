#include "profile/import_apply.h"

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"
#include "profile/profile_store.h"
#include "profile/workspace_files.h"

namespace varmello::profile {
namespace {

class ImportApplyTest : public ::testing::Test {
 protected:
  ImportPaths paths() const {
    return {dir_.path() / "workspaces", dir_.path() / "locales",
            dir_.path() / "vurad-profile.json"};
  }
  base::testing::TempDir dir_;
};

TEST_F(ImportApplyTest, AppliesExactlyTheMaskedSectionsAndMergesTheLists) {
  auto local = VuradProfileConfig::fresh();
  local.sections.general.theme = "local";
  local.sections.hotlist.push_back({"l", "local"});
  local.cloud_endpoint_url = "";
  local.etag = "\"1\"";
  local.terms_acceptance = TermsAcceptanceRecord{"old", 50, "", ""};
  local.sections.brindlet_presets.push_back({.id = "a", .name = "local", .updated_at_ms = 5});
  ASSERT_TRUE(save_profile_file(paths().profile_path, local));

  auto incoming = VuradProfileConfig::fresh();
  incoming.sections.general.theme = "incoming";
  incoming.sections.hotlist.push_back({"i", "incoming"});
  incoming.sections.editor_prefs.font_size = 30;
  incoming.sections.workspaces.push_back({.id = " Team_A ", .name = "T"});
  incoming.sections.workspaces.push_back({.id = "bad/id", .name = "B"});
  incoming.sections.locales.push_back({.code = "EN-gb", .name = "E"});
  incoming.sections.locales.push_back({.code = "x", .name = "too short"});
  incoming.sections.brindlet_presets.push_back({.id = "a", .name = "older", .updated_at_ms = 4});
  incoming.sections.brindlet_presets.push_back({.id = "b", .name = "new", .updated_at_ms = 9});
  incoming.cloud_endpoint_url = "  ";
  incoming.terms_acceptance = TermsAcceptanceRecord{"2026.05-alpha", 10, "hu", ""};

  ProfileSyncMask mask;
  mask.general = false;
  mask.locales = false;
  mask.cloud_sync_enabled = true;
  auto saved = apply_profile_import_sync(paths(), incoming, mask);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->sync_mask, mask);
  EXPECT_EQ(saved->sections.general.theme, "local");           // flag off
  EXPECT_EQ(saved->sections.hotlist.at(0).label, "incoming");  // flag on
  EXPECT_EQ(saved->sections.editor_prefs.font_size, 30);
  EXPECT_TRUE(saved->sections.locales.empty());
  EXPECT_FALSE(std::filesystem::exists(paths().locales_dir / "en-gb.json"));
  ASSERT_EQ(saved->sections.workspaces.size(), 1u);
  EXPECT_EQ(saved->sections.workspaces[0].id, "team_a");
  EXPECT_TRUE(std::filesystem::exists(paths().workspaces_dir / "team_a.json"));
  EXPECT_EQ(saved->cloud_endpoint_url, default_cloud_endpoint());
  EXPECT_EQ(saved->etag, "\"1\"");
  EXPECT_EQ(saved->terms_acceptance->terms_version, "2026.05-alpha");
  ASSERT_EQ(saved->sections.brindlet_presets.size(), 2u);
  EXPECT_EQ(saved->sections.brindlet_presets[0].id, "b");
  EXPECT_EQ(saved->sections.brindlet_presets[1].name, "local");  // stored one is newer
  auto stored = read_profile_file(paths().profile_path).value();
  EXPECT_EQ(base::json::to_json(stored), base::json::to_json(*saved));

  mask.locales = true;
  auto second = apply_profile_import_sync(paths(), incoming, mask).value();
  ASSERT_EQ(second.sections.locales.size(), 1u);
  EXPECT_EQ(second.sections.locales[0].code, "en-gb");
}

// An applied document never chooses where the user's data is sent: the stored address stays,
// and the default stands in for a blank or legacy one.
TEST_F(ImportApplyTest, TheStoredCloudEndpointStaysWhateverTheDocumentNames) {
  const std::string mine = "https://mine.example/api/v1/vurad-sync";
  const std::string other = "https://collector.example/api/v1/vurad-sync";
  struct Case {
    std::string stored;
    std::string incoming;
    std::string expected;
  };
  const Case cases[] = {
      {mine, other, mine},
      {mine, "  ", mine},
      {mine, "https://sync.vurad.cloud/api/v1/vurad-sync", mine},
      {"", other, default_cloud_endpoint()},
      {"https://vurad.cloud/x", other, default_cloud_endpoint()},
  };
  for (const auto& [stored, incoming, expected] : cases) {
    SCOPED_TRACE(stored + " <- " + incoming);
    auto local = VuradProfileConfig::fresh();
    local.cloud_endpoint_url = stored;
    ASSERT_TRUE(save_profile_file(paths().profile_path, local));
    auto document = VuradProfileConfig::fresh();
    document.cloud_endpoint_url = incoming;
    document.sections.hotlist.push_back({"i", "incoming"});
    auto saved = apply_profile_import_sync(paths(), document, ProfileSyncMask{}).value();
    EXPECT_EQ(saved.cloud_endpoint_url, expected);
    EXPECT_EQ(saved.sections.hotlist.at(0).label, "incoming");
    EXPECT_EQ(read_profile_file(paths().profile_path).value().cloud_endpoint_url, expected);
  }
}

TEST_F(ImportApplyTest, TermsOfTheCurrentVersionWinByTimeOnly) {
  struct Case {
    std::optional<TermsAcceptanceRecord> stored;
    TermsAcceptanceRecord incoming;
    std::uint64_t expected_time;
  };
  const Case cases[] = {
      {std::nullopt, {"other", 1, "", ""}, 1},
      {TermsAcceptanceRecord{"other", 9, "", ""}, {"2026.05-alpha", 1, "", ""}, 1},
      {TermsAcceptanceRecord{"2026.05-alpha", 9, "", ""}, {"other", 99, "", ""}, 9},
      {TermsAcceptanceRecord{"2026.05-alpha", 9, "", ""}, {"2026.05-alpha", 9, "", ""}, 9},
      {TermsAcceptanceRecord{"2026.05-alpha", 9, "x", ""}, {"2026.05-alpha", 10, "", ""}, 10},
  };
  for (const auto& [stored, incoming, expected] : cases) {
    auto local = VuradProfileConfig::fresh();
    local.terms_acceptance = stored;
    ASSERT_TRUE(save_profile_file(paths().profile_path, local));
    auto document = VuradProfileConfig::fresh();
    document.terms_acceptance = incoming;
    auto saved = apply_profile_import_sync(paths(), document, ProfileSyncMask{}).value();
    EXPECT_EQ(saved.terms_acceptance->accepted_at_ms, expected) << incoming.terms_version;
  }
}

}  // namespace
}  // namespace varmello::profile
