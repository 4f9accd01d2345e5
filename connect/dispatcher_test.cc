/*
 * Runs whole sends through the fixture's `dispatch` against a loopback server and compares what
 * arrived there. A test sets the server's answer, sends, then checks the result, the captured
 * request and the metadata. Refused or failed sends must leave the metadata untouched, which a
 * marker entry such as "keep" makes visible. Captured requests pile up within a test, so loops
 * take the count beforehand and expect it to grow by exactly one, or not at all.
 */
#include "connect/dispatcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "connect/http_auth.h"
#include "testing/dispatch_test_fixture.h"
#include "testing/loopback_server.h"

namespace varmello::connect {
namespace {

TEST_F(DispatcherTest, EachSenderSendsTheRequestItsProviderExpects) {
  struct Case {
    std::string provider, auth_mode, config, secret, subject, body;
    std::string method, target, content_type, auth_header, auth_value, request_body;
  };
  // Keys are in byte order, and the channel name keeps its spaces while subject and body are
  // trimmed. The HMAC row signs this exact text, so a changed key order or space would change the
  // signature as well.
  const std::string hook_body =
      R"({"body":"Disk full","channel":" Alerts ","source":"Quendrial-Draevolinth","subject":"Alert"})";
  // The Basic value is the Base64 of "me:pw". A GET carries neither body nor content type. For a
  // push, the topic "alerts" is appended to the endpoint path, the subject travels in a header and
  // the body goes out as plain text.
  const Case cases[] = {
      {"webhook", "bearer", "{}", "tok-1", " Alert ", " Disk full ", "POST", "/hook",
       "application/json", "Authorization", "Bearer tok-1", hook_body},
      {"api", "hmac_sha256", "{}", "sig-key", "Alert", "Disk full", "POST", "/hook",
       "application/json", "X-Signature-256", "sha256=" + hmac_sha256_hex("sig-key", hook_body),
       hook_body},
      {"webhook", "basic",
       R"({"auth_username":"me","http_method":"put","payload_format":"slack_compat"})", "pw", "",
       "b", "PUT", "/hook", "application/json", "Authorization",
       "Basic bWU6cHc=", R"({"text":"**\nb"})"},
      {"webhook", "none", R"({"http_method":"get"})", "", "s", "b", "GET", "/hook", "<none>",
       "Authorization", "<none>", ""},
      {"mobile_push", "ntfy_token", R"({"push_topic":"alerts","push_priority":"high"})", "nt",
       " Hi ", " there ", "POST", "/hook/alerts", "<none>", "Authorization", "Bearer nt", "there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode);
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = {{"keep", 1}};
    auto sent =
        dispatch(channel(c.provider, c.auth_mode, c.config, c.secret), c.subject, c.body, metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(sent->delivered);
    EXPECT_EQ(metadata["delivered"], true);
    // The sender must add its facts to the existing metadata, not start a new object.
    EXPECT_EQ(metadata["keep"], 1);
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const Captured& got = requests.back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.header("Content-Type"), c.content_type);
    EXPECT_EQ(got.header(c.auth_header), c.auth_value);
    EXPECT_EQ(got.body, c.request_body);
    EXPECT_EQ(got.header("User-Agent"), "Quendrial-Draevolinth/2.16");
    if (c.provider == "mobile_push") {
      EXPECT_EQ(got.header("Title"), "Hi");
      EXPECT_EQ(got.header("Priority"), "high");
    }
  }
}

// A line break inside a header would let a config value or secret start a header of its own, here
// `X-Evil`. Such a send must fail before any request goes out.
TEST_F(DispatcherTest, HeadersThatWouldBreakTheirLineAreNeverSent) {
  struct Case {
    std::string provider, auth_mode, config, secret, error;
  };
  const std::string value_error =
      "A(z) \"X-Custom\" fejléc értéke nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.";
  // The custom headers are JSON inside a JSON string, hence the doubled escapes: the first parse
  // turns `\\r\\n` into `\r\n`, the second into real control characters. `api_key_header` and
  // `push_priority` are plain strings and need one level. The expected errors show a bad name with
  // its line break escaped, so the message itself stays on one line.
  const Case cases[] = {
      {"webhook", "custom_headers",
       R"({"custom_headers_json":"{\"X-Custom\":\"a\\r\\nX-Evil: 1\"}"})", "", value_error},
      {"api", "custom_headers", R"({"custom_headers_json":"{\"X-Custom\":\"a\\nX-Evil: 1\"}"})", "",
       value_error},
      {"webhook", "bearer", R"({"custom_headers_json":"{\"X-Custom\":\"a\\u0000b\"}"})", "t",
       value_error},
      {"webhook", "custom_headers", R"({"custom_headers_json":"{\"X-Evil: 1\\r\\nX-A\":\"1\"}"})",
       "",
       "Érvénytelen HTTP fejlécnév: \"X-Evil: 1\\r\\nX-A\" (csak betűk, számjegyek és "
       "!#$%&'*+-.^_`|~ jelek)"},
      {"webhook", "api_key_header", R"({"api_key_header":"X-Key\r\nX-Evil: 1"})", "k",
       "Érvénytelen HTTP fejlécnév: \"X-Key\\r\\nX-Evil: 1\" (csak betűk, számjegyek és "
       "!#$%&'*+-.^_`|~ jelek)"},
      {"webhook", "hmac_sha256", R"({"hmac_header":"X Sig"})", "k",
       "Érvénytelen HTTP fejlécnév: \"X Sig\" (csak betűk, számjegyek és !#$%&'*+-.^_`|~ jelek)"},
      {"mobile_push", "ntfy_none", R"({"push_priority":"high\r\nX-Evil: 1"})", "",
       "A(z) \"Priority\" fejléc értéke nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert."},
      // A secret put into a header: the HTTP client refuses it.
      {"webhook", "custom_headers", R"({"custom_headers_json":"{\"X-Auth\":\"{{SECRET}}\"}"})",
       "s\r\nX-Evil: 1", "builder error for url (" + server_.url("/hook") + ")"},
      {"webhook", "bearer", "{}", "s\nX-Evil: 1",
       "builder error for url (" + server_.url("/hook") + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    nlohmann::json metadata = {{"keep", 1}};
    auto sent = dispatch(channel(c.provider, c.auth_mode, c.config, c.secret), "s", "b", metadata);
    ASSERT_FALSE(sent);
    // For the two rows with a bad secret, the whole expected text is the client's error with the
    // URL, so the secret is not repeated in it.
    EXPECT_EQ(sent.error().message(), c.error);
    EXPECT_EQ(metadata, (nlohmann::json{{"keep", 1}}));
  }
  // If a request did slip through, this names its target before the count below fails; normally
  // the loop has no turns.
  for (const Captured& request : server_.requests()) {
    EXPECT_EQ(request.header("X-Evil"), "<none>") << request.target;
  }
  EXPECT_EQ(server_.requests().size(), 0u);

  // A push title is one line whatever the subject holds.
  nlohmann::json metadata = nlohmann::json::object();
  ASSERT_TRUE(
      dispatch(channel("mobile_push", "ntfy_none", "{}", ""), "Disk\r\nX-Evil: 1", "b", metadata));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // CR and LF each become one space, hence two spaces; the rest of the subject stays inside the
  // title.
  EXPECT_EQ(requests[0].header("Title"), "Disk  X-Evil: 1");
  EXPECT_EQ(requests[0].header("X-Evil"), "<none>");
}

// An HTTP client that follows a 301, 302 or 303 commonly turns a POST into a GET without its body.
// The 200 from the landing address would then pass for a delivery although the message was lost.
TEST_F(DispatcherTest, ARedirectedSendIsAFailedDeliveryNotAResentGet) {
  // The address the redirects point to answers 200 to anything, as a login page would.
  server_.answer_path("/landed", 200, "{}");
  struct Case {
    std::string provider, auth_mode, config;
    unsigned status;
    std::string error;
  };
  const std::string landed = server_.url("/landed");
  // 307 and 308 keep method and body, yet they must fail too. Webhook and API errors name the
  // redirect target, so the user can correct the address; the push, Slack and SMS errors give just
  // the status.
  const Case cases[] = {
      {"webhook", "none", "{}", 302, "Végpont hiba (HTTP 302): átirányítás ide: " + landed},
      {"webhook", "none", "{}", 301, "Végpont hiba (HTTP 301): átirányítás ide: " + landed},
      {"api", "bearer", R"({"http_method":"put"})", 303,
       "Végpont hiba (HTTP 303): átirányítás ide: " + landed},
      {"webhook", "none", "{}", 307, "Végpont hiba (HTTP 307): átirányítás ide: " + landed},
      {"webhook", "none", R"({"http_method":"get"})", 308,
       "Végpont hiba (HTTP 308): átirányítás ide: " + landed},
      {"mobile_push", "ntfy_none", "{}", 302, "Mobil Push HTTP 302 hiba."},
      {"slack", "", "{}", 302, "Slack Webhook HTTP 302 hiba."},
      {"sms", "", "{}", 302, "SMS Gateway HTTP 302 hiba."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + std::to_string(c.status));
    server_.redirect_path("/hook", c.status, landed);
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = {{"keep", 1}};
    auto sent = dispatch(channel(c.provider, c.auth_mode, c.config, "tok"), "s", "b", metadata);
    ASSERT_FALSE(sent) << "delivered: " << sent->target_label;
    EXPECT_EQ(sent.error().message(), c.error);
    EXPECT_EQ(metadata, (nlohmann::json{{"keep", 1}}));
    auto requests = server_.requests();
    // A followed redirect would add a second request, to `/landed`.
    ASSERT_EQ(requests.size(), before + 1) << "the redirect was followed";
    // Only the prefix is compared, because a push appends its topic to the path.
    EXPECT_TRUE(requests.back().target.starts_with("/hook")) << requests.back().target;
  }
}

// The JSON library throws by default when it writes a string that is not valid UTF-8, so without
// replacement an odd byte would stop the alert altogether.
TEST_F(DispatcherTest, TextThatIsNotUtf8GoesOutWithReplacementCharacters) {
  // A monitor alert may quote a process name, which can hold any bytes.
  server_.answer(200, R"({"ok":true,"result":{"message_id":5}})");
  server_.answer_path("/slack", 200, R"({"ok":true,"ts":"1.2"})");
  // The byte 0xff cannot occur in UTF-8; the expected text has U+FFFD in its place, encoded as ef
  // bf bd.
  const std::string bad = "Disk \xff full";
  const std::string shown = "Disk \xef\xbf\xbd full";
  struct Case {
    std::string provider, auth_mode, config, secret, request_body;
  };
  const Case cases[] = {
      {"slack", "", "{}", "", R"({"text":")" + shown + R"("})"},
      {"slack", "bot_token", R"({"slack_channel":"C1"})", "xoxb-1",
       R"({"channel":"C1","text":")" + shown + R"("})"},
      {"telegram", "", R"({"default_chat_id":"42","parse_mode":""})", "123:tok",
       R"({"chat_id":"42","text":")" + shown + R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode);
    nlohmann::json metadata = nlohmann::json::object();
    auto sent = dispatch(channel(c.provider, c.auth_mode, c.config, c.secret), "", bad, metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(sent->delivered);
    // Compared as bytes, so the neighbouring text must survive and the bad byte must become
    // exactly one replacement character.
    EXPECT_EQ(server_.requests().back().body, c.request_body);
  }
}

// One environment variable set (or, with an empty value, unset) while the object lives.
class EnvironmentVariable {
 public:
  // The old value is copied into a string before the change, because the pointer from `getenv` may
  // no longer be valid after `setenv` or `unsetenv`.
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value.c_str(), 1);
    }
  }
  // Puts back the earlier state exactly: a variable that was absent is removed again, one that was
  // set but empty becomes empty again.
  ~EnvironmentVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Not copyable, since each copy would restore the variable when it dies, the first one too
  // early.
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Holds no value when the variable did not exist before.
  std::optional<std::string> old_;
};

TEST_F(DispatcherTest, ALoopbackProxyThatDoesNotAnswerIsLeftOut) {
  // A proxy the environment still names after it was stopped would fail every send.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
  // The three guards must live until the last send. They change the environment of the whole
  // process, and their destructors also run when an assertion leaves the test early.
  EnvironmentVariable http_proxy("http_proxy", dead);
  EnvironmentVariable no_proxy("no_proxy", "");
  EnvironmentVariable no_proxy_upper("NO_PROXY", "");
  server_.answer(200, R"({"ok":true,"result":{"message_id":9}})");
  // Two providers, because Telegram does not receive the client that `dispatch_connect_outbound`
  // builds for the other senders, so its path needs its own proof.
  for (std::string provider : {"webhook", "telegram"}) {
    SCOPED_TRACE(provider);
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = nlohmann::json::object();
    auto sent = dispatch(channel(provider, "none", R"({"default_chat_id":"7"})", "1:tok"), "s", "b",
                         metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(sent->delivered);
    EXPECT_EQ(server_.requests().size(), before + 1);
  }
}

TEST_F(DispatcherTest, ATokenRequestGoesToTheTokenAddressAlone) {
  // Whatever a token endpoint's answer points to never sees the grant: a 307 or 308 would
  // carry the form with the client secret along.
  server_.answer_path("/landed", 200, R"({"access_token":"stolen"})");
  // The token address is on the same loopback server, so both the grant and any request that
  // followed the redirect would be captured.
  const std::string config =
      R"({"oauth_token_url":")" + server_.url("/tok") + R"(","oauth_client_id":"cid"})";
  // A client that follows a 302 usually drops the form; 307 and 308 repeat it with the secret.
  // None of the three may be followed.
  for (unsigned status : {302u, 307u, 308u}) {
    SCOPED_TRACE(status);
    server_.redirect_path("/tok", status, server_.url("/landed"));
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = {{"keep", 1}};
    auto sent =
        dispatch(channel("webhook", "oauth2", config, "client-secret-1"), "s", "b", metadata);
    ASSERT_FALSE(sent) << "delivered: " << sent->target_label;
    EXPECT_TRUE(sent.error().message().starts_with("Érvénytelen OAuth2 token JSON (HTTP " +
                                                   std::to_string(status) + "): "))
        << sent.error();
    EXPECT_EQ(metadata, (nlohmann::json{{"keep", 1}}));
    auto requests = server_.requests();
    // One request also means that the webhook itself was not called: without a token, the message
    // is not sent.
    ASSERT_EQ(requests.size(), before + 1)
        << "the redirect was followed: " << requests.back().target;
    EXPECT_EQ(requests.back().target, "/tok");
  }
}

// First a successful reply with all its facts, then a refusal that forces the retry without
// formatting.
TEST_F(DispatcherTest, TelegramSendMessageAndParseRetry) {
  server_.answer(200, R"({"ok":true,"result":{"message_id":77,"chat":{"id":-100,"title":"Ops"}}})");
  vault::ConnectChannelDto bot =
      channel("telegram", "bot_token", R"({"default_chat_id":"-100"})", "123:SECRETTOKEN");
  // With no endpoint of its own the channel uses the context's Telegram base, which explains the
  // `/tg` prefix in the expected target.
  bot.endpoint_url = "";
  nlohmann::json metadata = {{"reply_to_telegram_message_id", 5}};
  auto sent = dispatch(bot, "Alert", "Disk full", metadata);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->provider_message_id, "77");
  EXPECT_EQ(sent->target_label, "Ops");
  // The reply has the chat id as the number -100, but the metadata holds it as a string, the form
  // in which `telegram_branch` reads it back for a later reply.
  EXPECT_EQ(metadata["chat_id"], "-100");
  EXPECT_EQ(metadata["telegram_message_id"], 77);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/tg/bot123:SECRETTOKEN/sendMessage");
  EXPECT_EQ(
      requests[0].body,
      R"({"chat_id":"-100","parse_mode":"HTML","reply_to_message_id":5,"text":"<b>Alert</b>\nDisk full"})");

  // A formatting refusal is retried once without "parse_mode"; the token never shows.
  server_.answer(
      400, R"({"ok":false,"description":"Bad Request: can't PARSE ENTITIES 123:SECRETTOKEN"})");
  nlohmann::json untouched = {{"x", 1}};
  auto refused = dispatch(bot, "", "hi", untouched);
  ASSERT_FALSE(refused);
  // The refusal quotes the token and the error shows "***" instead. The upper-case "PARSE
  // ENTITIES" checks that the formatting refusal is recognised whatever its case.
  EXPECT_EQ(refused.error().message(),
            "Telegram küldési hiba (HTTP 400): Bad Request: can't PARSE ENTITIES ***");
  EXPECT_EQ(untouched, (nlohmann::json{{"x", 1}}));
  requests = server_.requests();
  // One request from the first send, then the HTML attempt and its single retry. The server
  // refuses both, so the retry's error is what the caller gets.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].body, R"({"chat_id":"-100","text":"hi"})");
}

TEST_F(DispatcherTest, TelegramChatTextAndFormattingChoices) {
  const std::string no_chat =
      "Nincs beállított Telegram Chat ID. Nyisd meg a botot Telegramon, küldj neki egy /start "
      "üzenetet (vagy add hozzá csoporthoz), majd kattints a 'Szinkronizálás' gombra!";
  struct Case {
    std::string config;
    nlohmann::json metadata;
    std::string subject, body;
    std::string request_body;  // empty: nothing is sent and `error` is the answer
    std::string error;
  };
  // A blank or numeric "chat_id" in the metadata falls back to the trimmed default, so " 7 " is
  // sent as "7". Parse modes are matched without regard to spaces or case but sent in the spelling
  // given; an unknown one such as "bbcode" is left out, while a missing one means HTML. A reply id
  // given as a string, or as 0, adds no reply. Of the discovered chats only the first is
  // considered: when it has no id, the second one's "-4" is not used.
  const Case cases[] = {
      {R"({"default_chat_id":" 7 ","parse_mode":"MarkdownV2"})",
       {{"chat_id", "  "}},
       "",
       "hi",
       R"({"chat_id":"7","parse_mode":"MarkdownV2","text":"hi"})"},
      {R"({"default_chat_id":"7","parse_mode":" markdown "})",
       {{"chat_id", 99}},
       "",
       "hi",
       R"({"chat_id":"7","parse_mode":"markdown","text":"hi"})"},
      {R"({"default_chat_id":"7","parse_mode":""})",
       {{"reply_to_telegram_message_id", "5"}},
       "",
       "hi",
       R"({"chat_id":"7","text":"hi"})"},
      {R"({"default_chat_id":"7","parse_mode":"bbcode"})",
       {{"reply_to_telegram_message_id", 0}},
       "S",
       "  ",
       // The sender trims the whole text, the line feed after the subject included.
       R"({"chat_id":"7","text":"<b>S</b>"})"},
      {R"({"default_chat_id":" ","discovered_chats":[{"chat_id":" -3 "},{"chat_id":"-4"}]})",
       nlohmann::json::object(), "", "hi", R"({"chat_id":"-3","parse_mode":"HTML","text":"hi"})"},
      {R"({"discovered_chats":[{"title":"x"},{"chat_id":"-4"}]})", nlohmann::json::object(), "",
       "hi", "", no_chat},
      {R"({"discovered_chats":[]})", nlohmann::json::object(), "", "hi", "", no_chat},
      {R"({"default_chat_id":"7"})", nlohmann::json::object(), " ", " \n ", "",
       "Az elküldendő Telegram üzenet nem lehet üres."},
  };
  server_.answer(200, R"({"ok":true,"result":{}})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + c.metadata.dump());
    vault::ConnectChannelDto bot = channel("telegram", "bot_token", c.config, "123:TOKEN");
    bot.endpoint_url = "";
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = c.metadata;
    auto sent = dispatch(bot, c.subject, c.body, metadata);
    // These rows are refused before any request, so both the count and the metadata must stay as
    // they were.
    if (c.request_body.empty()) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().message(), c.error);
      EXPECT_EQ(metadata, c.metadata);
      EXPECT_EQ(server_.requests().size(), before);
      continue;
    }
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(server_.requests().size(), before + 1);
    EXPECT_EQ(server_.requests().back().body, c.request_body);
    // No message id in the reply: 0, and the chat that was asked for.
    EXPECT_EQ(sent->provider_message_id, "0");
    EXPECT_EQ(metadata["telegram_message_id"], 0);
    // The reply names no chat title either, so the chat id serves as the label.
    EXPECT_EQ(metadata["chat_title"], metadata["chat_id"]);
  }
}

TEST_F(DispatcherTest, RefusalsAndUnsupportedProviders) {
  nlohmann::json metadata = {{"a", 1}};
  // Provider names are compared exactly, so a capital letter or a leading space already means that
  // no sender is found. "email" is a known provider, but without one of its modes it ends the same
  // way.
  for (std::string provider : {"Telegram", " telegram", "email", "fax"}) {
    SCOPED_TRACE(provider);
    auto sent = dispatch(channel(provider, "", "{}", ""), "s", "b", metadata);
    // Having no sender is a success with `delivered` false, not an error, so callers must look at
    // both.
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_FALSE(sent->delivered);
    EXPECT_EQ(sent->target_label, " Alerts ");
    EXPECT_EQ(metadata, (nlohmann::json{{"a", 1}}));
  }
  // The mobile peer route sends nothing, so it is waiting, not delivered.
  auto peer = dispatch(channel("mobile_push", "quendrial_mobile", "{}", ""), "s", "b", metadata);
  ASSERT_TRUE(peer);
  EXPECT_FALSE(peer->delivered);
  EXPECT_EQ(peer->target_label, "Quendrial Mobile P2P");
  EXPECT_EQ(metadata["delivery_state"], "waiting_for_mobile_app");
  // The key must be absent altogether, so that nobody reading the stored metadata takes the
  // message for delivered.
  EXPECT_FALSE(metadata.contains("delivered"));

  server_.answer(500, std::string(300, 'e'));
  auto failed = dispatch(channel("webhook", "none", "{}", ""), "s", "b", metadata);
  ASSERT_FALSE(failed);
  // Of the 300 characters the server answers, the error quotes 180, which keeps a long error page
  // out of the message.
  EXPECT_EQ(failed.error().message(), "Végpont hiba (HTTP 500): " + std::string(180, 'e'));
  vault::ConnectChannelDto no_url = channel("webhook", "none", "{}", "");
  no_url.endpoint_url = "HTTP://x";
  EXPECT_EQ(dispatch(no_url, "s", "b", metadata).error().message(),
            "Add meg a HTTP/HTTPS végpont URL-t.");
  // Only the send answered with 500 reached the server; the unknown providers, the peer route and
  // the refused address made no request.
  EXPECT_TRUE(server_.requests().size() == 1u);
}

}  // namespace
}  // namespace varmello::connect
