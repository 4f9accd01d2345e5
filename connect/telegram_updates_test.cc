// Reading getUpdates items and the discovered-chat list.

#include "connect/telegram_updates.h"

#include <gtest/gtest.h>

namespace varmello::connect {
namespace {

TEST(TelegramUpdatesTest, BodiesSendersAndCommands) {
  struct Case {
    std::string message;  // the "message" object
    std::string body, sender_label, command, args;
  };
  const std::string chat = R"("chat":{"id":-100,"type":"group","title":"  Ops  "})";
  const Case cases[] = {
      {R"({)" + chat + R"(,"text":"  hi  ","from":{"id":7,"first_name":"Ann","last_name":"Lee","username":"ann"}})",
       "hi", "Ann Lee (@ann)", "", ""},
      {R"({)" + chat + R"(,"text":"/Start@MyBot  one  two ","from":{"username":" bob "}})",
       "/Start@MyBot  one  two", "@bob", "/start", "one  two"},
      {R"({)" + chat + R"(,"text":"/ping"})", "/ping", "Ops", "/ping", ""},
      {R"({)" + chat + R"(,"text":"say /ping"})", "say /ping", "Ops", "", ""},
      {R"({)" + chat + R"(,"photo":[{}]})", "[Fotó érkezett]", "Ops", "", ""},
      {R"({)" + chat + R"(,"photo":[{}],"caption":" look "})", "[Fotó] look", "Ops", "", ""},
      {R"({)" + chat + R"(,"document":{}})", "[Dokumentum: dokumentum]", "Ops", "", ""},
      {R"({)" + chat + R"(,"document":{"file_name":"a.pdf"},"caption":"c"})",
       "[Dokumentum: a.pdf] c", "Ops", "", ""},
      {R"({)" + chat + R"(,"voice":{},"caption":"c"})", "[Hangüzenet érkezett]", "Ops", "", ""},
      {R"({)" + chat + R"(,"text":"  ","caption":"/Cap x"})", "/Cap x", "Ops", "/cap", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto item = nlohmann::json::parse(R"({"update_id":5,"message":)" + c.message + "}");
    auto parsed = parse_telegram_update_item(item, 1000);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->inbound);
    EXPECT_EQ(parsed->inbound->body, c.body);
    EXPECT_EQ(parsed->inbound->sender_label, c.sender_label);
    EXPECT_EQ(parsed->inbound->command, c.command);
    EXPECT_EQ(parsed->inbound->command_args, c.args);
    EXPECT_EQ(parsed->inbound->chat_id, "-100");
    EXPECT_EQ(parsed->inbound->chat_title, "Ops");
  }
}

TEST(TelegramUpdatesTest, ItemsThatImportNothing) {
  for (std::string text :
       {R"({"update_id":"5","message":{"chat":{"id":1},"text":"x"}})", R"({"update_id":1.5})",
        R"({"message":{"chat":{"id":1},"text":"x"}})"}) {
    EXPECT_FALSE(parse_telegram_update_item(nlohmann::json::parse(text), 0)) << text;
  }
  struct Case {
    std::string item;
    bool has_chat;
  };
  for (const Case& c : {Case{R"({"update_id":1,"callback_query":{}})", false},
                        Case{R"({"update_id":2,"my_chat_member":{"chat":{"id":-5,"title":"G"}}})", true},
                        Case{R"({"update_id":3,"message":{"chat":{"id":1},"text":"x","from":{"is_bot":true}}})", true},
                        Case{R"({"update_id":4,"message":{"chat":{"id":1},"sticker":{}}})", true},
                        Case{R"({"update_id":5,"message":{"chat":{"id":1.5},"text":"x"}})", false}}) {
    SCOPED_TRACE(c.item);
    auto parsed = parse_telegram_update_item(nlohmann::json::parse(c.item), 0);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->inbound);
    EXPECT_EQ(parsed->chat.has_value(), c.has_chat);
  }
  auto metadata = parse_telegram_update_item(
      nlohmann::json::parse(R"({"update_id":-3,"channel_post":{"chat":{"id":"@news","title":"N"},"text":"t","message_id":9,"date":77}})"),
      0);
  ASSERT_TRUE(metadata && metadata->inbound);
  EXPECT_EQ(telegram_inbound_metadata(*metadata),
            R"({"chat_id":"@news","chat_title":"N","chat_type":"private","command":"","command_args":"",)"
            R"("sender_id":"","sender_username":"","telegram_date":77,"telegram_message_id":9,)"
            R"("telegram_update_id":-3})");
}

TEST(TelegramUpdatesTest, ChatTitlesAndTheBoundedList) {
  auto chat = [](std::string text) {
    return extract_chat_from_value(nlohmann::json::parse(text), 9);
  };
  EXPECT_EQ(chat(R"({"id":1,"first_name":" Ann "})")->title, "Ann");
  EXPECT_EQ(chat(R"({"id":1,"username":" ann "})")->title, "@ann");
  EXPECT_EQ(chat(R"({"id":1})")->title, "Chat 1");
  EXPECT_FALSE(chat(R"({"id":18446744073709551615})"));

  std::vector<TelegramDiscoveredChat> list;
  for (int k = 0; k < 51; ++k) {
    merge_discovered_chat(list, {.chat_id = std::to_string(k), .title = "t", .chat_type = "group",
                                 .last_seen_ms = 5});
  }
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().chat_id, "50");
  EXPECT_EQ(list.back().chat_id, "1");
  merge_discovered_chat(list, {.chat_id = "7", .title = "", .chat_type = "", .last_seen_ms = 3});
  auto seven = std::find_if(list.begin(), list.end(), [](auto& c) { return c.chat_id == "7"; });
  EXPECT_EQ(seven->title, "t");
  EXPECT_EQ(seven->last_seen_ms, 5u);
  EXPECT_EQ(list.size(), 50u);
}

}  // namespace
}  // namespace varmello::connect
