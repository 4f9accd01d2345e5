/*
 * Saves a local profile to a temporary folder, applies an incoming document to it and compares
 * both the answer and the file read back. The first test walks through the sections and lists
 * together, and the next two run tables of cases for the cloud endpoint and the terms. The last
 * one sets the clock by hand to check how time stamps from the future fare in the merge and in a
 * later local save. Each case saves its own local profile first, so it does not depend on the case
 * before it.
 */
#include "profile/import_apply.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/clock.h"
#include "base/sandbox_test_support.h"
#include "core/smart_copy_presets.h"
#include "profile/profile_store.h"
#include "profile/workspace_files.h"

namespace varmello::profile {
namespace {

class ImportApplyTest : public ::testing::Test {
 protected:
  // Neither folder is created here; the import makes the ones it writes to.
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
  // Blank on purpose: the result must be the default endpoint, not this text.
  local.cloud_endpoint_url = "";
  local.etag = "\"1\"";
  // Accepted later than the incoming record (50 against 10) but for another version, so the
  // version has to decide before the time does.
  local.terms_acceptance = TermsAcceptanceRecord{"old", 50, "", ""};
  local.sections.brindlet_presets.push_back({.id = "a", .name = "local", .updated_at_ms = 5});
  ASSERT_TRUE(save_profile_file(paths().profile_path, local));

  auto incoming = VuradProfileConfig::fresh();
  incoming.sections.general.theme = "incoming";
  incoming.sections.hotlist.push_back({"i", "incoming"});
  incoming.sections.editor_prefs.font_size = 30;
  // Comes out as "team_a": the id is trimmed and put in lower case before it becomes the file
  // name.
  incoming.sections.workspaces.push_back({.id = " Team_A ", .name = "T"});
  // A slash is not allowed in an id, so this one is skipped while the rest of the import goes on.
  incoming.sections.workspaces.push_back({.id = "bad/id", .name = "B"});
  incoming.sections.locales.push_back({.code = "EN-gb", .name = "E"});
  // Refused as a code, which matters only in the second pass, when locales are switched on.
  incoming.sections.locales.push_back({.code = "x", .name = "too short"});
  // Older than the stored preset of the same id (4 against 5), so it must lose; "b" exists only
  // here and is added.
  incoming.sections.brindlet_presets.push_back({.id = "a", .name = "older", .updated_at_ms = 4});
  incoming.sections.brindlet_presets.push_back({.id = "b", .name = "new", .updated_at_ms = 9});
  incoming.cloud_endpoint_url = "  ";
  incoming.terms_acceptance = TermsAcceptanceRecord{"2026.05-alpha", 10, "hu", ""};

  // Flags not set here keep their defaults, which include the hotlist, the editor preferences and
  // the workspaces.
  ProfileSyncMask mask;
  mask.general = false;
  mask.locales = false;
  mask.cloud_sync_enabled = true;
  auto saved = apply_profile_import_sync(paths(), incoming, mask);
  ASSERT_TRUE(saved) << saved.error();
  // The call leaves the last argument at apply_mask, so the mask used for the import is also the
  // one stored.
  EXPECT_EQ(saved->sync_mask, mask);
  EXPECT_EQ(saved->sections.general.theme, "local");           // flag off
  EXPECT_EQ(saved->sections.hotlist.at(0).label, "incoming");  // flag on
  EXPECT_EQ(saved->sections.editor_prefs.font_size, 30);
  EXPECT_TRUE(saved->sections.locales.empty());
  // With the flag off the folder is not written either, so the locale cannot turn up at a later
  // read.
  EXPECT_FALSE(std::filesystem::exists(paths().locales_dir / "en-gb.json"));
  ASSERT_EQ(saved->sections.workspaces.size(), 1u);
  EXPECT_EQ(saved->sections.workspaces[0].id, "team_a");
  EXPECT_TRUE(std::filesystem::exists(paths().workspaces_dir / "team_a.json"));
  EXPECT_EQ(saved->cloud_endpoint_url, default_cloud_endpoint());
  // The incoming document has no etag, so the stored one survives.
  EXPECT_EQ(saved->etag, "\"1\"");
  EXPECT_EQ(saved->terms_acceptance->terms_version, "2026.05-alpha");
  ASSERT_EQ(saved->sections.brindlet_presets.size(), 2u);
  // Merged presets come latest first: "b" with 9, then "a" with 5.
  EXPECT_EQ(saved->sections.brindlet_presets[0].id, "b");
  EXPECT_EQ(saved->sections.brindlet_presets[1].name, "local");  // stored one is newer
  auto stored = read_profile_file(paths().profile_path).value();
  // What the call answers is what was written; comparing the JSON texts covers the whole document
  // at once.
  EXPECT_EQ(base::json::to_json(stored), base::json::to_json(*saved));

  mask.locales = true;
  // Applies the same document again. "EN-gb" is now saved as "en-gb" and "x" is dropped, which
  // leaves one locale.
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
  // In the first three rows a usable stored address holds against another host, a blank and an
  // address of the service. In the last two the stored one is blank or legacy, and the default
  // takes its place, still not the incoming address.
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
    // Shows that the document really was applied, so the endpoint did not stay merely because
    // nothing happened.
    EXPECT_EQ(saved.sections.hotlist.at(0).label, "incoming");
    EXPECT_EQ(read_profile_file(paths().profile_path).value().cloud_endpoint_url, expected);
  }
}

TEST_F(ImportApplyTest, TermsOfTheCurrentVersionWinByTimeOnly) {
  struct Case {
    std::optional<TermsAcceptanceRecord> stored;
    TermsAcceptanceRecord incoming;
    // The acceptance time stands for the record expected to be stored in the end.
    std::uint64_t expected_time;
  };
  // Without a stored record any version is taken. A current version beats another one even with 1
  // against 9, and another version loses even with 99 against 9. Between two current ones 10
  // replaces 9.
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

// Imported presets and job records keep their times, and the later time wins the merge, also
// for a copy from a machine whose clock ran far ahead (or that stamps the largest value). Such
// a preset still never outlives the next save of it made here.
TEST_F(ImportApplyTest, ImportedCopiesKeepTheirTimesAndASaveHereStillWins) {
  constexpr std::uint64_t kNow = 1'800'000'000'000;
  constexpr std::uint64_t kMinute = 60'000;
  // The local save below happens 90 minutes after kNow. The first two stamps, 10 and 61 minutes
  // ahead, are past by then; the other two still lie ahead of it, the last being a time that no
  // clock reading can exceed.
  const std::uint64_t stamps[] = {kNow + 10 * kMinute, kNow + 61 * kMinute, 4'102'444'800'000,
                                  std::numeric_limits<std::uint64_t>::max()};
  for (const std::uint64_t incoming_ms : stamps) {
    // Runs each stamp both as a merge over an older copy and as a plain addition, since the two
    // take different paths through the merge.
    for (const bool stored_here : {true, false}) {
      SCOPED_TRACE(std::to_string(incoming_ms) + (stored_here ? " over a stored copy" : " new"));
      base::ManualClock clock(kNow);
      // Declared after the clock it points to, so the real clock is back before the manual one is
      // destroyed.
      base::ScopedClockOverride clock_override(clock);
      auto local = VuradProfileConfig::fresh();
      if (stored_here) {
        // One minute before kNow, hence older than each of the stamps, so the incoming copy must
        // win.
        local.sections.brindlet_presets.push_back(
            {.id = "p", .name = "here", .updated_at_ms = kNow - kMinute});
        local.sections.transfer_states.push_back({.id = "job", .updated_at_ms = kNow - kMinute});
      }
      ASSERT_TRUE(save_profile_file(paths().profile_path, local));

      auto incoming = VuradProfileConfig::fresh();
      incoming.sections.brindlet_presets.push_back(
          {.id = "p", .name = "elsewhere", .updated_at_ms = incoming_ms});
      incoming.sections.transfer_states.push_back(
          {.id = "job", .label = "elsewhere", .updated_at_ms = incoming_ms});
      auto imported = apply_profile_import_sync(paths(), incoming, ProfileSyncMask{});
      ASSERT_TRUE(imported) << imported.error();
      ASSERT_EQ(imported->sections.brindlet_presets.size(), 1u);
      EXPECT_EQ(imported->sections.brindlet_presets[0].name, "elsewhere");
      // The stamp is stored exactly as it came, not cut back to the local time.
      EXPECT_EQ(imported->sections.brindlet_presets[0].updated_at_ms, incoming_ms);
      ASSERT_EQ(imported->sections.transfer_states.size(), 1u);
      EXPECT_EQ(imported->sections.transfer_states[0].label, "elsewhere");
      EXPECT_EQ(imported->sections.transfer_states[0].updated_at_ms, incoming_ms);

      // An hour and a half later the user saves the preset here, and the save is kept: a copy
      // dated before it loses by time, one still far ahead of it gives way to it.
      clock.advance(std::chrono::minutes(90));
      auto changed = update_profile_file(paths().profile_path, [&](VuradProfileConfig& document) {
        // The time passed is kNow plus 90 minutes. Against the largest stamp the save cannot win
        // by being later, so it has to replace the entry of the same id whatever time that entry
        // carries.
        core::save_brindlet_preset(document.sections.brindlet_presets,
                                   {.id = "p", .name = "saved here"}, base::unix_ms());
        return base::Result<void>();
      });
      ASSERT_TRUE(changed) << changed.error();
      auto stored = read_profile_file(paths().profile_path).value();
      // The save replaces the preset under its id and does not add a second one beside it.
      ASSERT_EQ(stored.sections.brindlet_presets.size(), 1u);
      EXPECT_EQ(stored.sections.brindlet_presets[0].name, "saved here");
    }
  }
}

}  // namespace
}  // namespace varmello::profile
