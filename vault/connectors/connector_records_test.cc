#include "vault/connectors/connector_records.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace varmello::vault {
namespace {

TEST(ConnectorRecordsTest, ChannelRequestDefaultsAndNulls) {
  auto minimal = base::json::read_json<UpsertConnectChannelReq>(
      R"({"name":"A","provider":"x","id":"ignored","status":"connected"})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(*minimal, (UpsertConnectChannelReq{.name = "A", .provider = "x"}));
  EXPECT_TRUE(minimal->enabled);
  EXPECT_EQ(minimal->default_role_perms, kNoChannelPerms);

  auto null_secret = base::json::read_json<UpsertConnectChannelReq>(
      R"({"name":"A","provider":"x","secret_value":null})");
  ASSERT_TRUE(null_secret);
  EXPECT_FALSE(null_secret->secret_value);
  auto empty_secret = base::json::read_json<UpsertConnectChannelReq>(
      R"({"name":"A","provider":"x","secret_value":""})");
  ASSERT_TRUE(empty_secret);
  EXPECT_EQ(empty_secret->secret_value, std::optional<std::string>(""));

  auto positional = base::json::read_json<UpsertConnectChannelReq>(R"(["A","x"])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(*positional, (UpsertConnectChannelReq{.name = "A", .provider = "x"}));
}

TEST(ConnectorRecordsTest, RefusalsNameTheProblem) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name":"A"})", "missing field `provider`"},
      {R"({"name":"A","provider":"x","enabled":null})", "invalid type"},
      {R"(["A"])", "struct UpsertConnectChannelReq with 10 elements"},
      {R"("A")", "struct UpsertConnectChannelReq"},
      {R"({"name":"A","name":"B","provider":"x"})", "duplicate field `name`"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto read = base::json::read_json<UpsertConnectChannelReq>(text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find(message), std::string::npos) << read.error();
  }
  auto no_body = base::json::read_json<CreateConnectMessageReq>(R"({"subject":"s"})");
  ASSERT_FALSE(no_body);
  EXPECT_NE(no_body.error().message().find("missing field `body`"), std::string::npos);
  EXPECT_TRUE(base::json::read_json<CreateConnectMessageReq>(R"({"body":""})"));
  auto empty_edit = base::json::read_json<UpdateConnectMessageReq>("{}");
  ASSERT_TRUE(empty_edit);
  EXPECT_EQ(*empty_edit, UpdateConnectMessageReq{});
}

TEST(ConnectorRecordsTest, ChannelWritesConfigAsString) {
  ConnectChannelDto channel{.id = "conn_1", .name = "A", .config_json = R"({"bot_id":"7"})"};
  const std::string text = base::json::to_json(channel);
  EXPECT_NE(text.find(R"("config_json":"{\"bot_id\":\"7\"}")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("vault_secret_key":"","has_secret":false,)"), std::string::npos);
  EXPECT_NE(
      text.find(
          R"("default_role_perms":{"read":false,"draft":false,"reply":false,"edit":false,"delete":false})"),
      std::string::npos);
}

}  // namespace
}  // namespace varmello::vault
