// Inbound Telegram through the poller, the sync route and the test route against a fake Bot API
// on loopback, and the Slack and Teams pulls.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/eventually_test_support.h"
#include "daemon/connect/channel_sync_test_support.h"
#include "daemon/connect/inbound_hook.h"
#include "daemon/connect/telegram_poller.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::daemon::testing {
namespace {

// A Bot API that serves getMe and, from getUpdates, every queued update from the asked offset.
class FakeBotApi {
 public:
  // The handler takes mutex_ first and reaches its co_return without a co_await, so the lock is
  // given back on the thread that took it, and the queue, the offsets and the poll count stay
  // consistent when several pulls come in at once.
  FakeBotApi()
      : server_([this](http::Request& request) -> boost::asio::awaitable<http::Response> {
          const std::string target(request.target());
          std::lock_guard lock(mutex_);
          // The bot token is part of the path. A path without this one gets a 401 with a
          // description, which the failure tests look for in the error text, and it is not counted
          // as a poll.
          if (target.find("/bot123:ABC/") == std::string::npos) {
            co_return http::json_text_response(R"({"ok":false,"description":"Unauthorized"})", 401);
          }
          if (target.ends_with("/getMe")) {
            co_return http::json_text_response(
                R"({"ok":true,"result":{"id":42,"first_name":"Ops Bot","username":"opsbot"}})");
          }
          // With the right token, whatever does not end in /getMe is taken for getUpdates and
          // counted.
          ++polls_;
          std::int64_t offset = 0;
          // The 8 is the length of "&offset=". stoll stops at the first character that is not a
          // digit, so parameters after the offset do no harm. Without an offset the value stays 0
          // and the whole queue is answered.
          if (auto at = target.find("&offset="); at != std::string::npos) {
            offset = std::stoll(target.substr(at + 8));
          }
          // Recorded even when the request named no offset, so last_offset() tells 0 (asked
          // without a position) from -1 (not asked yet).
          offsets_.push_back(offset);
          nlohmann::json result = nlohmann::json::array();
          // Updates stay in the queue after they were served, whereas Telegram drops those below a
          // confirmed offset. The tests that move a position back depend on this: the old updates
          // are sent again and the import has to recognise them.
          for (const auto& update : updates_) {
            if (update["update_id"].get<std::int64_t>() >= offset) result.push_back(update);
          }
          co_return http::json_text_response(
              nlohmann::json{{"ok", true}, {"result", result}}.dump());
        }) {}

  void queue(nlohmann::json update) {
    std::lock_guard lock(mutex_);
    updates_.push_back(std::move(update));
  }
  int polls() {
    std::lock_guard lock(mutex_);
    return polls_;
  }
  std::int64_t last_offset() {
    std::lock_guard lock(mutex_);
    return offsets_.empty() ? -1 : offsets_.back();
  }
  std::string url() const { return server_.url("/"); }

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> updates_;
  std::vector<std::int64_t> offsets_;
  int polls_ = 0;
  // Declared last, so the server starts after the mutex and the lists its handler uses, and is
  // destroyed before them.
  varmello::testing::LoopbackServer server_;
};

// The message id is ten times the update id, so a test can tell which of the two was stored or
// handed on: update 9 carries message 90. The chat is the same for each update, which keeps the
// number of discovered chats at one.
nlohmann::json text_update(std::int64_t id, std::string text) {
  return {{"update_id", id},
          {"message",
           {{"message_id", id * 10},
            {"date", 1700000000},
            {"chat", {{"id", -100}, {"type", "group"}, {"title", "Ops"}}},
            {"from", {{"id", 7}, {"first_name", "Ann"}, {"username", "ann"}}},
            {"text", std::move(text)}}}};
}

TEST_F(ChannelSyncTest, TelegramUpdatesAreImportedOnceWhateverRunsAtTheSameTime) {
  FakeBotApi bot;
  // The hook may run on several threads at once, from the route calls and from the poller, hence
  // the atomic counter and the mutex around commands.
  std::atomic<int> hooked = 0;
  std::mutex hooked_mutex;
  std::vector<std::string> commands;
  set_connect_inbound_hook(
      [&](AppState&, ConnectInboundMessage message) -> boost::asio::awaitable<void> {
        ++hooked;
        std::lock_guard lock(hooked_mutex);
        commands.push_back(message.command + "|" + message.command_args + "|" +
                           message.provider_message_id);
        co_return;
      });
  for (int k = 1; k <= 6; ++k) bot.queue(text_update(k, "hello " + std::to_string(k)));
  // Updates 7 and 8, a button press and a message from a bot, must not be stored as messages but
  // must still move the position. That is why six messages go with a last_update_id of 8 below.
  bot.queue({{"update_id", 7}, {"callback_query", {{"id", "x"}}}});
  bot.queue({{"update_id", 8},
             {"message",
              {{"chat", {{"id", -100}, {"title", "Ops"}}},
               {"from", {{"is_bot", true}}},
               {"text", "from a bot"}}}});
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});

  // The poller, the sync route and the test route, each several times at once.
  ASSERT_EQ(api_.post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  std::vector<std::thread> runs;
  std::atomic<int> failures = 0;
  for (int k = 0; k < 3; ++k) {
    runs.emplace_back([&] {
      if (api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()).status !=
          200)
        ++failures;
    });
    runs.emplace_back([&] {
      if (test_channel(id)["ok"] != true) ++failures;
    });
    // The result is not counted among the failures; what matters for this run is that it imports
    // nothing twice.
    runs.emplace_back([&] { poll_once(); });
  }
  for (auto& run : runs) run.join();
  EXPECT_EQ(failures.load(), 0);
  auto stored = messages(id);
  // Nine runs compete for the same six updates. An update imported by two of them would make this
  // more than six, and one lost between them would make it fewer.
  ASSERT_EQ(stored.size(), 6u) << stored;
  std::set<std::string> bodies;
  for (const auto& message : stored) {
    bodies.insert(message["body"].get<std::string>());
    EXPECT_EQ(message["direction"], "inbound");
    EXPECT_EQ(message["sender_label"], "Ann (@ann)");
    EXPECT_EQ(message["subject"], "Ops");
  }
  EXPECT_EQ(bodies.size(), 6u);
  // An upper bound, since which run wins an update is a matter of timing. If a test run imports
  // two of the six, the hook sees at most four.
  EXPECT_LE(hooked.load(), 6);  // the test route hands nothing on

  auto config = config_of(id);
  EXPECT_EQ(config["last_update_id"], 8);
  EXPECT_EQ(config["bot_username"], "@opsbot");
  // The channel was made without a default chat, so the import filled it in, as text, from the
  // chat it saw.
  EXPECT_EQ(config["default_chat_id"], "-100");
  EXPECT_EQ(config["discovered_chats"].size(), 1u);

  // The offset moves on; the sync route hands a new message to the hook, the test route not.
  hooked = 0;
  bot.queue(text_update(9, "/Deploy@opsbot  web  now "));
  auto synced =
      json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  // The stored position was 8, so the pull asks from 8 + 1 = 9 and the earlier updates are not
  // sent again.
  EXPECT_EQ(bot.last_offset(), 9);
  EXPECT_EQ(synced["imported_count"], 1);
  EXPECT_EQ(synced["bot"]["username"], "opsbot");
  ASSERT_EQ(synced["new_messages"].size(), 1u);
  EXPECT_EQ(hooked.load(), 1);
  // The command name is lower-cased and loses its @opsbot, the arguments lose the spaces at their
  // ends but keep the double space inside, and the last part is the message id, 9 * 10, not the
  // update id.
  EXPECT_EQ(commands.back(), "/deploy|web  now|90");
  bot.queue(text_update(10, "quiet"));
  auto tested = test_channel(id);
  // The test route imports as well: update 10 is the one new message it reports, while the hook
  // count below stays at 1.
  EXPECT_EQ(tested["detail"],
            "Telegram bot hitelesítve: Ops Bot (@opsbot) · 1 felderített chat · 1 új üzenet "
            "szinkronizálva.");
  EXPECT_EQ(hooked.load(), 1);
  // The six from the concurrent runs, then updates 9 and 10.
  EXPECT_EQ(messages(id).size(), 8u);

  // Local-only: no pass, no request.
  const int polls = bot.polls();
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  EXPECT_FALSE(poll_once());
  EXPECT_EQ(bot.polls(), polls);
}

// A save made after a pull moved the position on, with settings read before it, changes the
// settings and keeps the pull's position and chats when it leaves them out, with or without a
// new credential (whose second write merges with the row as stored then): the next pull asks
// Telegram for what follows it. A position the save gives itself is stored as given.
TEST_F(ChannelSyncTest, ASaveWithSettingsReadBeforeAPullKeepsThePullsPosition) {
  FakeBotApi bot;
  bot.queue(text_update(1, "first"));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  ASSERT_EQ(sync()["imported_count"], 1);
  // Stands for a settings form opened at position 1. The pull below moves the stored row to 3
  // while this copy stays behind.
  const nlohmann::json opened = config_of(id);
  ASSERT_EQ(opened["last_update_id"], 1) << opened;

  bot.queue(text_update(2, "second"));
  bot.queue(text_update(3, "third"));
  ASSERT_EQ(sync()["imported_count"], 2);
  for (const bool new_secret : {false, true}) {
    SCOPED_TRACE(new_secret ? "with a new credential" : "settings only");
    nlohmann::json edited = opened;
    // The form leaves out what the pull maintains, so the values expected after the save can come
    // only from the stored row.
    edited.erase("last_update_id");
    edited.erase("discovered_chats");
    // Each round writes a different chat, so the second one cannot pass on the value the first one
    // left.
    edited["default_chat_id"] = new_secret ? "-300" : "-200";
    nlohmann::json body = {{"name", "Bot"},
                           {"provider", "telegram"},
                           {"auth_mode", "bot_token"},
                           {"endpoint_url", bot.url()},
                           {"config_json", edited.dump()}};
    // The same token as before: the save takes the path for a new credential, yet the fake bot
    // goes on accepting the channel.
    if (new_secret) body["secret_value"] = "123:ABC";
    auto saved = api_.put("/api/connect/channels/" + id, body);
    ASSERT_EQ(saved.status, 200u) << saved.body;
    const nlohmann::json stored = config_of(id);
    EXPECT_EQ(stored["default_chat_id"], edited["default_chat_id"]);
    EXPECT_EQ(stored["last_update_id"], 3) << stored;
  }

  auto next = sync();
  // The kept position 3 makes the next pull ask from 4. A position put back to 1 would have asked
  // from 2 and seen updates 2 and 3 again.
  EXPECT_EQ(bot.last_offset(), 4);
  EXPECT_EQ(next["total_updates_seen"], 0) << next;
  EXPECT_EQ(messages(id).size(), 3u);

  nlohmann::json reset = config_of(id);
  // Here the save names a position itself, a lower one than the stored 3, and it must win over the
  // row.
  reset["last_update_id"] = 1;
  auto saved = api_.put("/api/connect/channels/" + id, {{"name", "Bot"},
                                                        {"provider", "telegram"},
                                                        {"auth_mode", "bot_token"},
                                                        {"endpoint_url", bot.url()},
                                                        {"config_json", reset.dump()}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(config_of(id)["last_update_id"], 1);
}

// An update counts as imported by its own id only: an update whose id is the start of an
// imported one's digits (Telegram numbers updates afresh after a quiet week, and a user may
// reset the position) is a new message, not a copy.
TEST_F(ChannelSyncTest, AnUpdateIdThatPrefixesAnImportedOneIsStillImported) {
  FakeBotApi bot;
  bot.queue(text_update(123, "first"));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  ASSERT_EQ(sync()["imported_count"], 1);
  nlohmann::json reset = config_of(id);
  // Moving the position back makes the fake bot send update 123 a second time together with the
  // new ones, so recognising it is left to the record of imported ids.
  reset["last_update_id"] = 0;
  ASSERT_EQ(api_.put("/api/connect/channels/" + id, {{"name", "Bot"},
                                                     {"provider", "telegram"},
                                                     {"auth_mode", "bot_token"},
                                                     {"endpoint_url", bot.url()},
                                                     {"config_json", reset.dump()}})
                .status,
            200u);
  // Both directions are covered: 12 and 1 are beginnings of 123, and 123 is the beginning of 1234.
  // A match on leading digits would take one of them for a copy. They are also queued out of
  // order.
  for (std::int64_t update : {12, 1, 1234}) bot.queue(text_update(update, std::to_string(update)));

  auto again = sync();
  // Four updates are seen, 123 among them, and three are imported, because 123 is already there.
  EXPECT_EQ(again["total_updates_seen"], 4) << again;
  EXPECT_EQ(again["imported_count"], 3) << again;
  std::set<std::string> bodies;
  for (const auto& message : messages(id)) bodies.insert(message["body"].get<std::string>());
  EXPECT_EQ(bodies, (std::set<std::string>{"first", "12", "1", "1234"}));
  // A further pull brings nothing new, so the three late updates are now known as well.
  EXPECT_EQ(sync()["imported_count"], 0);
}

TEST_F(ChannelSyncTest, ABotApiThatSendsMoreThanAPageHasTheRestTakenByTheNextRun) {
  // The fake answers every queued update from the offset, whatever the limit asked.
  FakeBotApi bot;
  // One page is 100 updates, so 130 leaves a rest of 30.
  for (std::int64_t update = 1; update <= 130; ++update) {
    bot.queue(text_update(update, "m" + std::to_string(update)));
  }
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  auto first = sync();
  EXPECT_EQ(first["imported_count"], 100) << first.dump().substr(0, 300);
  // The position has to stop at the last update taken, 100, and not at the last one received, 130.
  // Otherwise the next pull would ask from 131 and the 30 left over would be lost.
  EXPECT_EQ(config_of(id)["last_update_id"], 100);
  auto second = sync();
  EXPECT_EQ(second["imported_count"], 30);
  // The second run asks from 100 + 1 and gets updates 101 to 130.
  EXPECT_EQ(bot.last_offset(), 101);
  EXPECT_EQ(messages(id).size(), 130u);
}

TEST_F(ChannelSyncTest, TheHighestUpdateIdIsAskedForAgainRatherThanOverflowing) {
  FakeBotApi bot;
  constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
  // Built with id 1 and changed afterwards, because text_update multiplies the id by ten and that
  // would overflow for the highest value.
  nlohmann::json update = text_update(1, "last");
  update["update_id"] = kHighest;
  bot.queue(std::move(update));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  auto sync = [&] {
    return json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
  };
  EXPECT_EQ(sync()["imported_count"], 1);
  // There is no id above the highest one, so the second pull asks for the same update again. The
  // fake bot sends it again, and it counts as already imported.
  EXPECT_EQ(sync()["imported_count"], 0);
  EXPECT_EQ(bot.last_offset(), kHighest);
}

TEST_F(ChannelSyncTest, TelegramFailuresMarkTheChannel) {
  FakeBotApi bot;
  // The token differs from the one the fake bot knows, so its calls are answered with 401.
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"secret_value", "999:WRONG"},
                                       {"endpoint_url", bot.url()}});
  auto refused = api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object());
  // The sync route reports the provider's refusal as an HTTP error of its own, while the test
  // route below puts it into the ok and status fields of its answer.
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(error_of(refused), "Telegram API hiba (HTTP 401): Unauthorized");
  auto tested = test_channel(id);
  EXPECT_EQ(tested["ok"], false);
  EXPECT_EQ(tested["status"], "error");
  EXPECT_EQ(api_.post("/api/connect/channels/nope/sync", nlohmann::json::object()).status, 404u);
  EXPECT_EQ(api_.post("/api/connect/channels/nope/test", nlohmann::json::object()).status, 404u);
  // The provider name is compared with its case: "Telegram" is not "telegram", so this channel has
  // nothing to pull and the sync succeeds with a count of 0.
  const std::string other = make_channel({{"name", "Fax"}, {"provider", "Telegram"}});
  auto nothing =
      json_of(api_.post("/api/connect/channels/" + other + "/sync", nlohmann::json::object()));
  EXPECT_EQ(nothing["imported_count"], 0);
}

TEST_F(ChannelSyncTest, TelegramProbeListsChatsAndStoresNothing) {
  FakeBotApi bot;
  bot.queue(text_update(1, "hi"));
  // This update holds a chat but no message. The probe has to list the chat all the same.
  bot.queue({{"update_id", 2}, {"my_chat_member", {{"chat", {{"id", -200}, {"title", "Group"}}}}}});
  bot.queue(text_update(3, "again"));
  auto probe = [&](nlohmann::json body) { return api_.post("/api/connect/telegram/probe", body); };
  // The spaces around the token check that a pasted credential is trimmed before it becomes part
  // of the path.
  auto typed = json_of(probe({{"secret_value", " 123:ABC "}, {"endpoint_url", bot.url()}}));
  EXPECT_EQ(typed["bot"]["username"], "opsbot");
  // Three updates but two chats, since updates 1 and 3 both come from -100.
  ASSERT_EQ(typed["discovered_chats"].size(), 2u) << typed;
  EXPECT_EQ(typed["discovered_chats"][0]["chat_id"], "-200");
  EXPECT_EQ(bot.last_offset(), 0);  // no offset: nothing confirmed

  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  // With a channel id and no typed credential, the probe works from the token and the address
  // stored with the channel.
  auto saved = json_of(probe({{"channel_id", id}}));
  EXPECT_EQ(saved["ok"], true) << saved;
  EXPECT_TRUE(messages(id).empty());
  // A stored position would make the first real sync start after these updates, and their messages
  // would be missed.
  EXPECT_FALSE(config_of(id).contains("last_update_id"));

  // Neither typed nor stored: this channel has no token, so the probe must refuse with a hint
  // instead of asking the provider.
  const std::string bare = make_channel({{"name", "Bare"}, {"provider", "telegram"}});
  auto missing = probe({{"channel_id", bare}});
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(error_of(missing),
            "Add meg a Bot Tokent (@BotFather), vagy mentsd el előbb a csatornát.");
  auto wrong = probe({{"secret_value", "9:X"}, {"endpoint_url", bot.url()}});
  EXPECT_EQ(error_of(wrong), "Telegram API hiba (HTTP 401): Unauthorized");
}

TEST_F(ChannelSyncTest, ThePollerLoopImportsAndStopsWithTheFlag) {
  FakeBotApi bot;
  bot.queue(text_update(1, "polled"));
  const std::string id = make_channel({{"name", "Bot"},
                                       {"provider", "telegram"},
                                       {"secret_value", "123:ABC"},
                                       {"endpoint_url", bot.url()}});
  // A second channel on the same bot with polling turned off, present while the loop runs.
  make_channel({{"name", "Quiet"},
                {"provider", "telegram"},
                {"secret_value", "123:ABC"},
                {"endpoint_url", bot.url()},
                {"config_json", R"({"poll_enabled":false})"}});
  // Before this the poller makes no pass, and the wait below would run out.
  ASSERT_EQ(api_.post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  // The loop gets an io_context of its own on a second thread, so the test thread is free to watch
  // the messages. It is spawned before run() is called, since run() returns at once when there is
  // no work.
  boost::asio::io_context io;
  StopFlag stop;
  auto done = boost::asio::co_spawn(io, telegram_poller_loop().run(api_.state(), stop),
                                    boost::asio::use_future);
  std::thread runner([&] { io.run(); });
  EXPECT_TRUE(base::testing::eventually([&] { return messages(id).size() == 1; },
                                        std::chrono::seconds(60)));
  // The future becomes ready when the loop's coroutine returns, which shows that the flag ends it.
  // After that run() has no work left and the thread can be joined.
  stop.raise();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  runner.join();
  EXPECT_EQ(messages(id)[0]["body"], "polled");
}

// Until the terms are accepted every outside call is refused, as in the local-only mode, so the
// poller makes no pass: no request to the Bot API, and no refusal logged and audited for each
// channel every few seconds. Once they are accepted it polls.
TEST_F(ChannelSyncTest, ThePollerWaitsForTheTerms) {
  FakeBotApi bot;
  bot.queue(text_update(1, "after the terms"));
  const std::string local = make_channel({{"name", "Bot"},
                                          {"provider", "telegram"},
                                          {"secret_value", "123:ABC"},
                                          {"endpoint_url", bot.url()}});
  // A public address, so a pass that did reach the channels would show up as a blocked call in the
  // egress audit, which the loopback channel alone might not show.
  const std::string outside = make_channel({{"name", "Public"},
                                            {"provider", "telegram"},
                                            {"secret_value", "123:ABC"},
                                            {"endpoint_url", "https://203.0.113.9"}});
  auto blocked = [&] {
    return json_of(api_.get("/api/network/egress-audit"))["blocked_count"].get<int>();
  };
  // Three passes, because a refusal repeated on each pass is what must not happen.
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(poll_once());
  EXPECT_EQ(bot.polls(), 0);
  EXPECT_EQ(blocked(), 0);
  EXPECT_TRUE(messages(local).empty());

  // The public address is never asked, then or now.
  ASSERT_EQ(api_.del("/api/connect/channels/" + outside).status, 200u);
  ASSERT_EQ(api_.post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  // The same channel and the same queued update as before; accepting the terms is what makes the
  // difference.
  EXPECT_TRUE(poll_once());
  ASSERT_EQ(messages(local).size(), 1u);
  EXPECT_EQ(messages(local)[0]["body"], "after the terms");
}

TEST_F(ChannelSyncTest, SlackAndTeamsPullsTakeOnePageWhateverTheServerSends) {
  // Both services answer 30 messages to a request for the newest 25.
  varmello::testing::LoopbackServer endpoint([](http::Request& request)
                                                 -> boost::asio::awaitable<http::Response> {
    nlohmann::json slack = nlohmann::json::array();
    nlohmann::json graph = nlohmann::json::array();
    // Numbered from 1 in the order sent, so the bodies stored later tell which part of the answer
    // was kept.
    for (int n = 1; n <= 30; ++n) {
      const std::string text = "m" + std::to_string(n);
      slack.push_back({{"ts", std::to_string(n) + ".0"}, {"user", "U1"}, {"text", text}});
      graph.push_back({{"id", "g" + std::to_string(n)}, {"body", {{"content", text}}}});
    }
    const std::string target(request.target());
    // One server plays three services, told apart by path: Slack history, the Entra token request,
    // and the Graph message list for whatever is left.
    if (target.starts_with("/api/conversations.history")) {
      co_return http::json_text_response(nlohmann::json{{"ok", true}, {"messages", slack}}.dump());
    }
    if (target.starts_with("/login/")) {
      co_return http::json_text_response(R"({"access_token":"graph-token"})");
    }
    co_return http::json_text_response(nlohmann::json{{"value", graph}}.dump());
  });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  ::setenv("VARMELLO_ENTRA_LOGIN_BASE", endpoint.url("/login").c_str(), 1);
  ::setenv("VARMELLO_GRAPH_BASE", endpoint.url("/graph").c_str(), 1);
  // The environment variables set above lead the Slack, login and Graph calls to this server. They
  // are removed at the end so that later tests in the process do not inherit them.
  const nlohmann::json channels[] = {
      {{"provider", "slack"},
       {"auth_mode", "bot_token"},
       {"secret_value", "xoxb-1"},
       {"config_json", R"({"slack_channel":"C1"})"}},
      {{"provider", "teams"},
       {"auth_mode", "graph_oauth"},
       {"secret_value", "cs"},
       {"config_json",
        R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}},
  };
  // Taken by copy, because the loop adds a name to the body.
  for (nlohmann::json body : channels) {
    SCOPED_TRACE(body["provider"]);
    body["name"] = "Pull";
    const std::string id = make_channel(body);
    auto pulled =
        json_of(api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object()));
    EXPECT_EQ(pulled["imported_count"], 25) << pulled;
    std::set<std::string> bodies;
    for (const auto& message : messages(id)) bodies.insert(message["body"].get<std::string>());
    EXPECT_EQ(bodies.size(), 25u);
    // The first 25 of the answer are kept and the rest is dropped: m25 is in, m26 is not.
    EXPECT_TRUE(bodies.contains("m1") && bodies.contains("m25") && !bodies.contains("m26"));
  }
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  ::unsetenv("VARMELLO_ENTRA_LOGIN_BASE");
  ::unsetenv("VARMELLO_GRAPH_BASE");
}

}  // namespace
}  // namespace varmello::daemon::testing
