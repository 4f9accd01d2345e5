/*
 * Pins the JSON form of the role records: which keys may be missing and what they then mean, which
 * input is refused and with what message, and the exact text written out. The defaults matter
 * beyond parsing, since they decide what a role grants when a request leaves something out.
 */
#include "vault/roles/role_records.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace varmello::vault {
namespace {

TEST(RoleRecordsTest, UpsertRoleReqDefaultsAndChannelPerms) {
  // The unknown key "id" is skipped without an error.
  auto only_name = base::json::read_json<UpsertRoleReq>(R"({"name":"R","id":"ignored"})");
  ASSERT_TRUE(only_name) << only_name.error();
  // Comparing whole records covers each default at once.
  EXPECT_EQ(*only_name, UpsertRoleReq{.name = "R"});
  EXPECT_TRUE(only_name->ai_model_allowed);
  EXPECT_EQ(only_name->channel_perms, kNoChannelPerms);

  // Once the key is present the permission record's own defaults apply, so `{}` grants read and
  // draft. The array form fills members by position, and the unknown key "x" is skipped along with
  // its nested value.
  const std::pair<std::string, RoleChannelPermsDto> cases[] = {
      {R"({"name":"R","channel_perms":{}})", {true, true, false, false, false}},
      {R"({"name":"R","channel_perms":{"reply":true}})", {true, true, true, false, false}},
      {R"({"name":"R","channel_perms":[true,false]})", {true, false, false, false, false}},
      {R"({"name":"R","channel_perms":{"delete":true,"x":[1]}})", {true, true, false, false, true}},
  };
  for (const auto& [text, perms] : cases) {
    SCOPED_TRACE(text);
    auto read = base::json::read_json<UpsertRoleReq>(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->channel_perms, perms);
  }
}

TEST(RoleRecordsTest, RefusalsNameTheField) {
  // Null is refused for a record that is not optional, and a repeated key is an error rather than
  // the last one winning.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"description":"x"})", "missing field `name`"},
      {R"({"name":"R","channel_perms":null})", "struct RoleChannelPermsDto"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto read = base::json::read_json<UpsertRoleReq>(text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find(message), std::string::npos) << read.error();
  }
  // Each of the two required keys is left out in turn.
  EXPECT_FALSE(base::json::read_json<UpsertRoleAssignmentReq>(R"({"subject_id":"s"})"));
  EXPECT_FALSE(base::json::read_json<UpsertRoleAssignmentReq>(R"({"role_id":"r"})"));
  // For an optional member, null reads the same as a missing key.
  auto null_id = base::json::read_json<UpsertRoleAssignmentReq>(
      R"({"id":null,"role_id":"r","subject_id":"s"})");
  ASSERT_TRUE(null_id);
  EXPECT_FALSE(null_id->id);
}

TEST(RoleRecordsTest, EvalRequestAndAnswer) {
  auto minimal = base::json::read_json<RoleAccessEvalReq>(R"({"action":"x"})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, RoleAccessEvalReq{.action = "x"});
  // In turn: no action, a negative count, a fraction, and a string where a bool belongs.
  for (std::string_view bad :
       {R"({})", R"({"action":"x","requested_tokens":-1})",
        R"({"action":"x","requested_tokens":1.5})", R"({"action":"x","is_lan":"true"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base::json::read_json<RoleAccessEvalReq>(bad));
  }
  // Compared as text, so key order counts, and empty optionals must appear as null.
  EXPECT_EQ(
      base::json::to_json(RoleAccessEvalResp{.reason = "r", .machine_access_level = "hidden"}),
      R"({"allowed":false,"reason":"r","role_id":null,"role_name":null,)"
      R"("machine_access_level":"hidden","ai_model_allowed":false,"ai_daily_token_limit":0})");
  EXPECT_EQ(base::json::to_json(RoleChannelPermsDto{}),
            R"({"read":true,"draft":true,"reply":false,"edit":false,"delete":false})");
}

}  // namespace
}  // namespace varmello::vault
