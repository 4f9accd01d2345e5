/*
 * Pins down how a policy resolves to a mode and how it reads and writes as JSON. The two mode
 * tests run tables of cases through policies built by one helper, which sets only the mode, the
 * opt-in and the rules. The JSON test covers the default form, a partial object, a round trip and
 * rejected input.
 */
#include "vault/drives/share_policy.h"

#include <gtest/gtest.h>

namespace varmello::vault {
namespace {

DriveSharePolicy policy_with(std::string mode, bool opt_in,
                             std::map<std::string, std::string, std::less<>> rules = {}) {
  DriveSharePolicy policy;
  policy.cloud_sync_mode = std::move(mode);
  policy.cloud_sync_opt_in = opt_in;
  policy.file_rules = std::move(rules);
  return policy;
}

TEST(DriveSharePolicyTest, DriveModeFromTheModeTextOrTheOptIn) {
  struct Case {
    std::string mode;
    bool opt_in;
    std::string_view expected;
  };
  // An unrecognised text hands the choice to the opt-in, so "Backup", with its capital letter,
  // gives "structure_only" or "off". A recognised text wins over the opt-in: "off" stays "off"
  // even when opted in.
  const std::vector<Case> cases = {
      {"", false, "off"},
      {"", true, "structure_only"},
      {" backup\t", false, "backup"},
      {"Backup", true, "structure_only"},
      {"Backup", false, "off"},
      {"off", true, "off"},
      {"backup_3x", false, "backup_3x"},
      {"structure_only", false, "structure_only"},
      {"cloud", true, "structure_only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (c.opt_in ? " opted in" : ""));
    EXPECT_EQ(policy_with(c.mode, c.opt_in).normalized_drive_mode(), c.expected);
  }
  EXPECT_EQ(DriveSharePolicy::make_default().normalized_drive_mode(), "off");
}

TEST(DriveSharePolicyTest, PathModeFromExactAndFolderRules) {
  struct Case {
    std::map<std::string, std::string, std::less<>> rules;
    std::string drive_mode;
    std::string path;
    std::string_view expected;
  };
  const std::map<std::string, std::string, std::less<>> docs = {{"docs", "backup"}};
  // With rules for "docs" and "docs/raw", the path "docs/raw/x.bin" matches both and the longer
  // one, 8 characters against 4, gives "off". For "docs/rawx" the character after "docs/raw" is
  // "x", not a slash, so only "docs" applies. An empty key matches exactly when the path strips to
  // nothing, as "/" does, but never acts as a folder, so "a" keeps the drive mode.
  const std::vector<Case> cases = {
      {docs, "off", "docs", "backup"},
      {docs, "off", "docs/a.txt", "backup"},
      {docs, "off", "/docs/a.txt", "backup"},
      {docs, "off", "  docs/a.txt \n", "backup"},
      {docs, "off", "docs/", "backup"},
      {docs, "off", "docs2/a.txt", "off"},
      {docs, "off", "Docs/a.txt", "off"},
      {docs, "off", "doc", "off"},
      {docs, "backup_3x", "other.txt", "backup_3x"},
      {{{"docs", "backup"}, {"docs/raw", "off"}}, "off", "docs/raw/x.bin", "off"},
      {{{"docs", "backup"}, {"docs/raw", "off"}}, "off", "docs/rawx", "backup"},
      {{{"docs", "backup"}, {"docs/a.txt", "structure_only"}},
       "off",
       "docs/a.txt",
       "structure_only"},
      {{{"docs", "inherit"}}, "backup", "docs/a.txt", "off"},
      {{{"docs", "Backup"}}, "backup", "docs/a.txt", "off"},
      {{{"docs", ""}}, "backup", "docs", "off"},
      {{{"docs", " backup_3x "}}, "off", "docs/a", "backup_3x"},
      {{{"docs/", "backup"}}, "off", "docs/", "backup"},
      {{{"docs/", "backup"}}, "off", "docs/x", "backup"},
      {{{"docs/", "backup"}}, "off", "docs", "off"},
      {{{"/docs", "backup"}}, "off", "docs", "off"},
      {{{"/docs", "backup"}}, "off", "docs/x", "backup"},
      {{{" docs ", "backup"}}, "off", "docs", "off"},
      {{{" docs ", "backup"}}, "off", "docs/x", "backup"},
      {{{"", "backup"}}, "off", "", "backup"},
      {{{"", "backup"}}, "off", "/", "backup"},
      {{{"", "backup"}}, "off", "   ", "backup"},
      {{{"", "backup"}}, "off", "a", "off"},
      {{{"//", "backup"}}, "off", "x/y", "off"},
      {{{"x", "backup"}}, "structure_only", "", "structure_only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path '" + c.path + "' with " + std::to_string(c.rules.size()) + " rules");
    // The opt-in stays false throughout, so a path without a rule shows the case's drive mode
    // alone.
    EXPECT_EQ(policy_with(c.drive_mode, false, c.rules).effective_mode_for_path(c.path),
              c.expected);
  }
}

TEST(DriveSharePolicyTest, JsonFormWithDefaultsForAbsentKeys) {
  const DriveSharePolicy policy = DriveSharePolicy::make_default();
  // The whole text is compared, so the order of the keys, the compact form and the writing of
  // empty fields are all part of the check.
  EXPECT_EQ(base::json::to_json(policy),
            R"({"own_devices":false,"shared_device_ids":[],"shared_friend_subs":[],)"
            R"("shared_group_ids":[],"shared_org_ids":[],"shared_workspace_ids":[],)"
            R"("cloud_sync_opt_in":false,"cloud_sync_mode":"","file_rules":{}})");

  // The unknown key "extra" is ignored, absent fields keep their defaults, and the repeated "d1"
  // is kept as a list entry, not merged.
  auto partial = base::json::read_json<DriveSharePolicy>(
      R"({"own_devices":true,"shared_device_ids":["d1","d1"],"extra":1,)"
      R"("file_rules":{"a":"backup","b/":"off"}})");
  ASSERT_TRUE(partial.has_value()) << partial.error().message();
  EXPECT_TRUE(partial->own_devices);
  EXPECT_EQ(partial->shared_device_ids, (std::vector<std::string>{"d1", "d1"}));
  EXPECT_EQ(partial->file_rules.size(), 2u);
  auto back = base::json::read_json<DriveSharePolicy>(base::json::to_json(*partial));
  ASSERT_TRUE(back.has_value());
  // The policy's equality compares every member, so this also covers the fields that were absent
  // from the input.
  EXPECT_EQ(*back, *partial);

  // One bad field fails the whole read: a number as a rule's mode, null for a flag, an object for
  // a list, or a record field given twice.
  for (const char* bad :
       {R"({"file_rules":{"a":1}})", R"({"own_devices":null})", R"({"shared_org_ids":{}})",
        R"({"cloud_sync_mode":"a","cloud_sync_mode":"b"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base::json::read_json<DriveSharePolicy>(bad).has_value());
  }
  // Keys inside the rules map differ from record fields: a repeated one is accepted, and the later
  // value replaces the earlier.
  auto repeated_rule =
      base::json::read_json<DriveSharePolicy>(R"({"file_rules":{"a":"off","a":"backup"}})");
  ASSERT_TRUE(repeated_rule.has_value());
  EXPECT_EQ(repeated_rule->file_rules.at("a"), "backup");
}

}  // namespace
}  // namespace varmello::vault
