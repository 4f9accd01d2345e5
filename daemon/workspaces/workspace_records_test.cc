/*
 * Checks how workspace records are read from JSON and written back, without a server or a
 * directory. Each text goes through from_json into a WorkspaceDto, and the test then looks at
 * fields, at the text written back or at the message of the refusal. The tests share no state, so
 * their order does not matter.
 */
#include "daemon/workspaces/workspace_records.h"

#include <gtest/gtest.h>

#include <limits>

namespace varmello::daemon {
namespace {

TEST(WorkspaceRecords, IdAndNameAloneTakeEveryDefaultAndWriteAllKeysInOrder) {
  // The key "Theme" differs from "theme" only in case. It is passed over as an unknown key, so the
  // theme written below is still "light".
  auto read = base::json::from_json<WorkspaceDto>(R"({"id":"w","name":"N","Theme":"dark"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(base::json::to_json(*read),
            R"({"id":"w","name":"N","description":"","left_uri":"","right_uri":"",)"
            R"("show_hidden":false,"theme":"light","language":"hu","verify_after_copy":false,)"
            R"("conflict_policy":"overwrite_newer","installed_apps":[],"pinned_widgets":[],)"
            R"("color":"","members":[],"data_sources":[],"marketplace_items":[],)"
            R"("published_to_marketplace":false,"updated_at_ms":0})");
}

TEST(WorkspaceRecords, RefusalsCarryTheirTexts) {
  // Null does not count as left out: a missing description becomes "", a null one is refused. The
  // time must also be written as a plain integer, so 1e3 fails although it equals 1000. An array
  // stands for the fields in order, so ["w"] fails for want of a name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({})", "missing field `id`"},
      {R"({"name":"N"})", "missing field `id`"},
      {R"({"id":"w"})", "missing field `name`"},
      {R"({"id":"w","name":"N","theme":"a","theme":"a"})", "duplicate field `theme`"},
      {R"({"id":"w","name":"N","description":null})", "invalid type: null"},
      {R"({"id":"w","name":"N","updated_at_ms":-1})", "invalid"},
      {R"({"id":"w","name":"N","updated_at_ms":1.5})", "invalid"},
      {R"({"id":"w","name":"N","updated_at_ms":1e3})", "invalid"},
      {R"("w")", "expected struct WorkspaceDto"},
      {R"(["w"])", "struct WorkspaceDto with 18 elements"},
      {R"({"id":"w","name":"N","members":[{"label":"x"}]})", "missing field `id`"},
      {R"({"id":"w","name":"N","members":[{"id":"m"}]})", "missing field `label`"},
      {R"({"id":"w","name":"N","members":[{"id":"m","label":"l","can_export":1}]})",
       "invalid type"},
      {R"({"id":"w","name":"N","members":[{"id":"m","label":"l","role":null}]})", "invalid type"},
      {R"({"id":"w","name":"N","members":[["m"]]})", "struct WorkspaceMemberDto with 9 elements"},
      {R"({"id":"w","name":"N","data_sources":[{"id":"d","name":"n","kind":"a","kind":"a"}]})",
       "duplicate field `kind`"},
      {R"({"id":"w","name":"N","data_sources":[{"id":"d","name":"n","protection":null}]})",
       "invalid type"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto read = base::json::from_json<WorkspaceDto>(text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find(message), std::string::npos) << read.error();
  }
}

TEST(WorkspaceRecords, LimitsOfTheTimeAndThePositionalForm) {
  // This is 2^64 - 1, the top of the unsigned range; reading it through a signed integer or a
  // double would not keep the value.
  auto largest = base::json::from_json<WorkspaceDto>(
      R"({"id":"w","name":"N","updated_at_ms":18446744073709551615})");
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->updated_at_ms, std::numeric_limits<std::uint64_t>::max());
  // The three elements fill id, name and description in that order, and the other fifteen of the
  // 18 fields take their defaults.
  auto positional = base::json::from_json<WorkspaceDto>(R"(["w","N","d"])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->description, "d");
  EXPECT_EQ(positional->theme, "light");
}

TEST(WorkspaceRecords, MembersAndDataSourcesKeepTheirTwoKindsOfDefaults) {
  // The second member is in positional form and repeats the id "m"; repeated ids are kept, hence
  // three members. "ROLE" is an unknown key, so it does not clash with "role" as a duplicate.
  auto read = base::json::from_json<WorkspaceDto>(
      R"({"id":"w","name":"N","members":[{"id":"m","label":"L"},["m","Twin"],)"
      R"({"id":"m","label":"K","ROLE":"owner","role":"custom"}],)"
      R"("data_sources":[{"id":"a","name":"A"},{"id":"b","name":"B","protection":{}},)"
      R"({"id":"c","name":"C","kind":"weird","protection":{"ai_inference_only":true}}]})");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->members.size(), 3u);
  EXPECT_EQ(read->members[0].role, "editor");
  EXPECT_EQ(read->members[1].label, "Twin");
  EXPECT_EQ(read->members[2].role, "custom");
  EXPECT_EQ(base::json::to_json(read->members[0]),
            R"({"id":"m","label":"L","email":"","role":"editor","allowed_apps":[],)"
            R"("allowed_widgets":[],"can_export":false,"can_share":false,)"
            R"("can_manage_data_sources":false})");
  EXPECT_EQ(read->data_sources[0].kind, "learning_db");
  // Without a protection object all five flags are false. An object that is present, even an empty
  // one, fills its gaps from other defaults: all true except ai_inference_only, which the third
  // source sets itself.
  EXPECT_EQ(read->data_sources[0].protection,
            (DataSourceProtectionDto{false, false, false, false, false}));
  EXPECT_EQ(read->data_sources[1].protection,
            (DataSourceProtectionDto{true, true, true, false, true}));
  EXPECT_EQ(read->data_sources[2].protection,
            (DataSourceProtectionDto{true, true, true, true, true}));
  EXPECT_EQ(read->data_sources[2].kind, "weird");
}

}  // namespace
}  // namespace varmello::daemon
