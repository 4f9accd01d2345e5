// What the Telegram calls make of replies a Bot API should never send: a body cut short of its
// announced length, a body that is not JSON, and chat objects with little in them. The bot token
// sits in the request's address, so no error text may carry it.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "connect/telegram_bot_api.h"
#include "connect/telegram_sender.h"
#include "testing/dispatch_test_fixture.h"
#include "testing/raw_reply_server.h"

namespace varmello::connect {
namespace {

constexpr std::string_view kToken = "123:SECRETTOKEN";
// Announces 100 body bytes but carries 8, so the client fails while reading the body, after the
// status line has arrived. That is why the expected errors can still name HTTP 200.
const std::string kCutShort =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ok\":tr";
const std::string kNotJson = "<html>Bad Gateway</html>";

// The length is computed from the body, so the reply arrives whole and a failure must come from
// its content, not from reading it. JSON bodies go out as text/html too, so the cases also show
// that parsing goes by the body and not by the announced type.
std::string complete_reply(unsigned status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Drives one coroutine to its end on a context of its own. io.run() returns only when the work is
// done, so get() finds the result ready; an exception thrown in the coroutine is rethrown there
// and fails the test.
template <typename T>
T run(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.run();
  return future.get();
}

// Only for bodies that are not JSON: error() on a result that holds a value is undefined
// behaviour. Taking the text from the parser itself keeps the expected messages free of its exact
// wording.
std::string parser_text(std::string_view body) { return parse_telegram_reply(body).error(); }

// Puts the same bad reply before both calls and checks that each names itself, the HTTP status and
// the cause.
TEST(TelegramBotApiReplies, UnreadableAndNonJsonBodiesSayWhichCallAndStatus) {
  struct Case {
    std::string reply;
    std::string get_me;  // expected text, or its start when `prefix_only`
    std::string get_updates;
    bool prefix_only;
  };
  const Case cases[] = {
      {kCutShort, "Telegram válasz olvasási hiba (HTTP 200): ",
       "Telegram getUpdates olvasási hiba (HTTP 200): ", true},
      {complete_reply(502, kNotJson),
       "Érvénytelen Telegram válasz (HTTP 502): " + parser_text(kNotJson),
       "Érvénytelen Telegram getUpdates JSON (HTTP 502): " + parser_text(kNotJson), false},
      // Nested 200 000 levels deep: reading on in such a reply ran the stack out.
      {complete_reply(200, R"({"ok":true,"result":)" + std::string(200'000, '[') +
                               std::string(200'000, ']') + "}"),
       "Érvénytelen Telegram válasz (HTTP 200): JSON nested deeper than 127 levels",
       "Érvénytelen Telegram getUpdates JSON (HTTP 200): JSON nested deeper than 127 levels",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.get_me);
    testing::RawReplyServer server({c.reply});
    // The blanks around the token must change neither the expected error nor the masking checked
    // below.
    auto me = run(telegram_get_me(server.url(), " " + std::string(kToken) + " "));
    auto updates = run(telegram_get_updates(server.url(), std::string(kToken), 42, 100));
    ASSERT_FALSE(me);
    ASSERT_FALSE(updates);
    for (const auto& [got, expected] : {std::pair{me.error().message(), c.get_me},
                                        std::pair{updates.error().message(), c.get_updates}}) {
      if (c.prefix_only) {
        EXPECT_TRUE(got.starts_with(expected)) << got;
        // The text after the prefix is the HTTP client's own wording, so the test asks only that
        // something follows it.
        EXPECT_GT(got.size(), expected.size()) << "the client's own account is missing";
      } else {
        EXPECT_EQ(got, expected);
      }
      EXPECT_EQ(got.find("SECRETTOKEN"), std::string::npos) << got;
    }
  }
}

TEST(TelegramBotApiReplies, InvalidResponseErrorCarriesStatusAndParserText) {
  EXPECT_EQ(telegram_invalid_response_error(400, "bad").message(),
            "Érvénytelen Telegram válasz (HTTP 400): bad");
  auto parsed = parse_telegram_reply(R"({"ok":true})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["ok"], true);
  // An empty body is an error as well, not a null JSON value.
  EXPECT_FALSE(parse_telegram_reply("").has_value());
}

// Sends through the dispatcher instead of calling the sender directly, so the tests also see what
// a send leaves in the metadata and in the dispatch result.
class TelegramSendRepliesTest : public DispatcherTest {
 protected:
  // Sends "hello" to a bot whose endpoint is the given server. Use it only for sends that must
  // fail, since it expects the metadata to come back unchanged. The endpoint ends in "/", which
  // telegram_api_base strips before "/bot" is appended.
  base::Result<OutboundDispatchResult> send_through(const testing::RawReplyServer& server,
                                                    std::string config) {
    vault::ConnectChannelDto bot =
        channel("telegram", "bot_token", std::move(config), std::string(kToken));
    bot.endpoint_url = server.url("/");
    nlohmann::json metadata = {{"keep", 1}};
    auto sent = dispatch(bot, "", "hello", metadata);
    EXPECT_EQ(metadata, (nlohmann::json{{"keep", 1}})) << "a failed send wrote metadata";
    return sent;
  }
};

TEST_F(TelegramSendRepliesTest, BotApiQueriesAndTheReplysOwnVerdict) {
  const std::string base = server_.url("/tg");
  // Status 500 together with "ok":true is a success: the verdict comes from the body, not from the
  // HTTP status.
  server_.answer(500, R"({"ok":true,"result":[{"update_id":1},{"update_id":2}]})");
  auto updates = run(telegram_get_updates(base, std::string(kToken), std::nullopt, 100));
  ASSERT_TRUE(updates) << updates.error();
  EXPECT_EQ(updates->size(), 2u);
  // The same answer is still in place; this call is made for its query. Without an offset the
  // parameter is left out, with 42 it is added at the end.
  ASSERT_TRUE(run(telegram_get_updates(base, std::string(kToken), 42, 5)));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/tg/bot123:SECRETTOKEN/getUpdates?limit=100&timeout=0");
  EXPECT_EQ(requests[1].target, "/tg/bot123:SECRETTOKEN/getUpdates?limit=5&timeout=0&offset=42");
  EXPECT_EQ(requests[0].header("User-Agent"), "Quendrial-Draevolinth/2.16");

  struct Case {
    unsigned status;
    std::string reply, get_me, get_updates;
  };
  // First, "ok":false fails in spite of HTTP 200, and the token echoed in the description comes
  // back as "***". Second, a description that is a number is not used, so each call falls back to
  // its own fixed text. Third, a missing "result" is an error for getMe but an empty list for
  // getUpdates; the empty expected text stands for that success.
  const Case cases[] = {
      {200, R"({"ok":false,"description":"Unauthorized 123:SECRETTOKEN"})",
       "Telegram API hiba (HTTP 200): Unauthorized ***",
       "Telegram getUpdates hiba (HTTP 200): Unauthorized ***"},
      {400, R"({"description":7})",
       "Telegram API hiba (HTTP 400): Ismeretlen Telegram Bot API hiba",
       "Telegram getUpdates hiba (HTTP 400): Ismeretlen Telegram getUpdates hiba"},
      {200, R"({"ok":true})", "Hiányzó result mező a Telegram getMe válaszból", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    server_.answer(c.status, c.reply);
    auto me = run(telegram_get_me(base, std::string(kToken)));
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().message(), c.get_me);
    auto listed = run(telegram_get_updates(base, std::string(kToken), std::nullopt, 1));
    if (c.get_updates.empty()) {
      ASSERT_TRUE(listed) << listed.error();
      EXPECT_TRUE(listed->empty());
    } else {
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error().message(), c.get_updates);
    }
  }
  // A token of blanks alone must be refused before anything is sent, so the request count has to
  // stay the same.
  const std::size_t sent = server_.requests().size();
  auto blank = run(telegram_get_me(base, "  "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "Hiányzik a Telegram Bot Token.");
  EXPECT_EQ(server_.requests().size(), sent);
}

// A refused formatting is the one failure that leads to a second request, and the two requests
// word their errors differently: the first says "sendMessage válasz", the retry only "válasz". The
// channel names no "parse_mode", so the first request carries "HTML" and there is a mode to drop.
TEST_F(TelegramSendRepliesTest, FirstAndRetriedRequestsNameTheirOwnFailure) {
  const std::string refused_formatting =
      complete_reply(400, R"({"ok":false,"description":"Bad Request: can't parse entities"})");
  struct Case {
    std::vector<std::string> replies;
    std::string expected;  // the text, or its start when `prefix_only`
    bool prefix_only;
    int requests;
  };
  // The last number is how many requests the server must have seen. A reply cut short or not JSON
  // ends the send at once, hence 1; after the refused formatting the same faults arrive on the
  // retry, hence 2.
  const Case cases[] = {
      {{kCutShort}, "Telegram sendMessage válasz hiba (HTTP 200): ", true, 1},
      {{complete_reply(502, kNotJson)},
       "Érvénytelen Telegram sendMessage válasz (HTTP 502): " + parser_text(kNotJson),
       false,
       1},
      {{refused_formatting, kCutShort}, "Telegram válasz hiba (HTTP 200): ", true, 2},
      {{refused_formatting, complete_reply(502, kNotJson)},
       "Érvénytelen Telegram válasz (HTTP 502): " + parser_text(kNotJson),
       false,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    testing::RawReplyServer server(c.replies);
    auto sent = send_through(server, R"({"default_chat_id":"-100"})");
    ASSERT_FALSE(sent);
    const std::string got = sent.error().message();
    if (c.prefix_only) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
      EXPECT_GT(got.size(), c.expected.size()) << "the client's own account is missing";
    } else {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(got.find("SECRETTOKEN"), std::string::npos) << got;
    EXPECT_EQ(server.requests(), c.requests);
  }
}

// The reply's chat, not the configured "-42", names the target once its id can be read; title and
// label must then agree between the metadata and the dispatch result.
TEST_F(TelegramSendRepliesTest, TheSentChatIsReadLikeEveryOtherTelegramChat) {
  struct Case {
    std::string chat;  // the "chat" member of the reply's result
    std::string chat_id, chat_title;
  };
  // Titles are trimmed. Without one, the joined first and last name is used, then "@" with the
  // username, then "Chat" and the id. The last two ids are a fraction and 2^64 - 1, which is above
  // the signed 64-bit limit.
  const Case cases[] = {
      {R"({"id":-100,"type":"group","title":"  Ops  "})", "-100", "Ops"},
      {R"({"id":-5})", "-5", "Chat -5"},
      {R"({"id":7,"first_name":" Anna ","last_name":" Kiss "})", "7", "Anna Kiss"},
      {R"({"id":"@news","username":" news "})", "@news", "@news"},
      // No usable id: the chat that was asked for stands.
      {R"({"id":1.5,"title":"Fraction"})", "-42", "-42"},
      {R"({"id":18446744073709551615,"title":"Too big"})", "-42", "-42"},
  };
  vault::ConnectChannelDto bot =
      channel("telegram", "bot_token", R"({"default_chat_id":"-42"})", std::string(kToken));
  // An empty endpoint makes the sender use the API base of the dispatch context.
  bot.endpoint_url = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chat);
    server_.answer(200, R"({"ok":true,"result":{"message_id":3,"chat":)" + c.chat + "}}");
    nlohmann::json metadata = nlohmann::json::object();
    auto sent = dispatch(bot, "", "hi", metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(metadata["chat_id"], c.chat_id);
    EXPECT_EQ(metadata["chat_title"], c.chat_title);
    EXPECT_EQ(sent->target_label, c.chat_title);
  }
}

}  // namespace
}  // namespace varmello::connect
