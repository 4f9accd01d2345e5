#include "vault/connectors/channel_store.h"

#include <gtest/gtest.h>

#include <regex>

#include "vault/connectors/message_store.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ChannelStoreTest : public testing::VaultTest {};

UpsertConnectChannelReq request(std::string name) {
  return UpsertConnectChannelReq{.name = std::move(name), .provider = " draevolinth_telegram "};
}

TEST_F(ChannelStoreTest, BlankNameIsRefusedAndWritesNothing) {
  auto vault = open_vault();
  auto saved = upsert_connect_channel(vault, std::nullopt, request("  "));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Channel name cannot be empty");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_channels"), 0);
}

TEST_F(ChannelStoreTest, IdsScopeAndStatus) {
  auto vault = open_vault();
  auto made = upsert_connect_channel(vault, std::string("  "), request(" Bot "));
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(std::regex_match(made->id, std::regex("conn_[0-9a-f]{32}")));
  EXPECT_EQ(made->name, "Bot");
  EXPECT_EQ(made->provider, "draevolinth_telegram");
  EXPECT_EQ(made->status, "local_ready");
  EXPECT_EQ(made->sync_scope, "local_only");
  EXPECT_EQ(made->default_role_perms, kNoChannelPerms);

  struct Case {
    std::string scope;
    std::string endpoint;
    bool enabled;
    std::optional<std::string> key;
    std::string status;
    std::string stored_scope;
  };
  const Case cases[] = {
      {" quendrial_vurad ", "", true, std::nullopt, "local_ready", "quendrial_vurad"},
      {"Quendrial_Vurad", "https://x", true, std::nullopt, "configured", "local_only"},
      {"other", "", true, std::string("sec_1"), "configured", "local_only"},
      {"", "https://x", false, std::string("sec_1"), "disabled", "local_only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope + c.status);
    UpsertConnectChannelReq req = request("C");
    req.sync_scope = c.scope;
    req.endpoint_url = c.endpoint;
    req.enabled = c.enabled;
    auto saved = upsert_connect_channel(vault, std::string(" fixed "), req, c.key);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->id, "fixed");
    EXPECT_EQ(saved->status, c.status);
    EXPECT_EQ(saved->sync_scope, c.stored_scope);
  }
}

TEST_F(ChannelStoreTest, ResaveKeepsCreationAndKeyUntilCleared) {
  auto vault = open_vault();
  auto first = upsert_connect_channel(vault, std::nullopt, request("A"), std::string("sec_9"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->has_secret);
  ASSERT_TRUE(*set_connect_channel_status(vault, first->id, "connected"));
  clock().advance(std::chrono::milliseconds(10));
  auto again = upsert_connect_channel(vault, first->id, request("A"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->created_at_ms, first->created_at_ms);
  EXPECT_EQ(again->updated_at_ms, testing::kStartMs + 10);
  EXPECT_EQ(again->vault_secret_key, "sec_9");
  EXPECT_EQ(again->status, "configured");
  auto cleared = upsert_connect_channel(vault, first->id, request("A"), std::string());
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_secret);
  EXPECT_EQ(cleared->status, "local_ready");
  // Only blanks: the text is kept but it is no secret.
  auto blanks = upsert_connect_channel(vault, first->id, request("A"), std::string("  "));
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->vault_secret_key, "  ");
  EXPECT_FALSE(blanks->has_secret);
}

// A writer works its configuration out from the row as stored at its write, not from a copy
// it read before: the update position written after the settings were read reaches the save,
// and the save's settings reach the next runtime write.
TEST_F(ChannelStoreTest, ConfigChangesStartFromTheRowAsStoredAtTheirWrite) {
  auto vault = open_vault();
  UpsertConnectChannelReq settings = request("A");
  settings.config_json = R"({"chat":"-1"})";
  auto made = upsert_connect_channel(vault, std::nullopt, settings);
  ASSERT_TRUE(made) << made.error();
  std::vector<std::string> seen;
  auto position = [&seen](std::string_view stored) {
    seen.emplace_back(stored);
    return std::string(stored.substr(0, stored.size() - 1)) + R"(,"last_update_id":5})";
  };
  ASSERT_TRUE(*update_connect_channel_runtime(vault, made->id, position, std::nullopt));
  settings.config_json = R"({"chat":"-2"})";
  auto keep_position = [&seen, &settings](std::string_view stored) {
    seen.emplace_back(stored);
    return settings.config_json.substr(0, settings.config_json.size() - 1) +
           R"(,"last_update_id":5})";
  };
  auto saved = upsert_connect_channel(vault, made->id, settings, std::nullopt, keep_position);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->config_json, R"({"chat":"-2","last_update_id":5})");
  auto unchanged = [&seen](std::string_view stored) {
    seen.emplace_back(stored);
    return std::string(stored);
  };
  auto again =
      update_connect_channel_runtime(vault, made->id, unchanged, std::string("connected"));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->config_json, R"({"chat":"-2","last_update_id":5})");
  EXPECT_EQ((*again)->status, "connected");
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"chat":"-1"})",
                                            R"({"chat":"-1","last_update_id":5})",
                                            R"({"chat":"-2","last_update_id":5})"}));

  // A new channel takes the settings sent; a missing one is not asked about.
  seen.clear();
  auto fresh = upsert_connect_channel(vault, std::string("new"), settings, std::nullopt,
                                      keep_position);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->config_json, R"({"chat":"-2"})");
  EXPECT_FALSE(*update_connect_channel_runtime(vault, "ghost", position, std::nullopt));
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelStoreTest, LenientRowsAndOrder) {
  auto vault = open_vault();
  exec(vault,
       "INSERT INTO connect_channels (id, name, provider, default_role_perms_json, "
       "allowed_agent_ids_json, created_at_ms, updated_at_ms) VALUES ('b', 'B', 'p', 'nope', "
       "'[1,2]', -5, 7), ('a', 'A', 'p', '{}', '[\"x\"]', 1, 7)");
  auto listed = list_connect_channels(vault);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "a");
  EXPECT_EQ((*listed)[0].allowed_agent_ids, std::vector<std::string>{"x"});
  EXPECT_EQ((*listed)[1].default_role_perms, kNoChannelPerms);
  EXPECT_TRUE((*listed)[1].allowed_agent_ids.empty());
  EXPECT_EQ((*listed)[1].created_at_ms, 0u);
  auto newest = upsert_connect_channel(vault, std::nullopt, request("Z"));
  ASSERT_TRUE(newest);
  EXPECT_EQ(list_connect_channels(vault)->front().id, newest->id);
}

TEST_F(ChannelStoreTest, DeleteStatusAndRuntime) {
  auto vault = open_vault();
  ASSERT_TRUE(create_connect_message(vault, "ghost", CreateConnectMessageReq{.body = "x"}));
  EXPECT_FALSE(*delete_connect_channel(vault, "ghost"));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_messages"), 0);
  EXPECT_FALSE(*set_connect_channel_status(vault, "ghost", "error"));
  EXPECT_FALSE(*update_connect_channel_runtime(vault, "ghost", {}, std::nullopt));

  auto channel = upsert_connect_channel(vault, std::nullopt, request("A"));
  ASSERT_TRUE(channel);
  clock().advance(std::chrono::milliseconds(3));
  auto same = update_connect_channel_runtime(vault, channel->id, {}, std::nullopt);
  ASSERT_TRUE(same && *same);
  EXPECT_EQ((*same)->config_json, "");
  EXPECT_EQ((*same)->status, "local_ready");
  EXPECT_EQ((*same)->updated_at_ms, testing::kStartMs + 3);
  auto runtime = update_connect_channel_runtime(
      vault, channel->id, [](std::string_view) { return std::string(R"( {"bot_id":"1"} )"); },
      std::string(" connected "));
  ASSERT_TRUE(runtime && *runtime);
  EXPECT_EQ((*runtime)->config_json, R"({"bot_id":"1"})");
  EXPECT_EQ((*runtime)->status, "connected");
  ASSERT_TRUE(create_connect_message(vault, channel->id, CreateConnectMessageReq{.body = "x"}));
  EXPECT_TRUE(*delete_connect_channel(vault, channel->id));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_messages"), 0);
}

// A delete that fails part-way keeps the channel with its messages, so the caller, told of the
// failure, still finds the channel (and keeps its credential) and can try again.
TEST_F(ChannelStoreTest, DeleteThatFailsPartWayKeepsTheChannelAndItsMessages) {
  auto vault = open_vault();
  auto channel = upsert_connect_channel(vault, std::nullopt, request("A"));
  ASSERT_TRUE(channel) << channel.error();
  ASSERT_TRUE(create_connect_message(vault, channel->id, CreateConnectMessageReq{.body = "x"}));
  for (const char* table : {"connect_messages", "connect_inbound_keys"}) {
    SCOPED_TRACE(table);
    exec(vault, std::string("CREATE TRIGGER refuse_delete BEFORE DELETE ON ") + table +
                    " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    if (std::string_view(table) == "connect_inbound_keys") {
      exec(vault,
           "INSERT INTO connect_inbound_keys (channel_id, inbound_key, message_id) VALUES ('" +
               channel->id + "', 'k', 'm')");
    }
    EXPECT_FALSE(delete_connect_channel(vault, channel->id));
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_channels"), 1);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_messages"), 1);
    exec(vault, "DROP TRIGGER refuse_delete");
  }
  EXPECT_TRUE(*delete_connect_channel(vault, channel->id));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_channels"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM connect_inbound_keys"), 0);
}

// Channels of one name saved within one millisecond keep the order they were saved in, newest
// first.
TEST_F(ChannelStoreTest, ChannelsOfOneMillisecondAndNameListNewestSavedFirst) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int) {
    return upsert_connect_channel(vault, std::nullopt, request("Bot")).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_connect_channels(vault).value()),
            testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
