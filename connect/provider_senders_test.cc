// The provider senders against one request-capturing loopback server: each request as the
// provider expects it, the answers each sender reads, its error texts, the OAuth2 grant, the
// attachment rule of the Mailgun sender and the local-only refusal.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "auth/egress_guard.h"
#include "base/encoding.h"
#include "connect/email_senders.h"
#include "connect/oauth2_token.h"
#include "daemon/http/multipart.h"
#include "testing/dispatch_test_fixture.h"

namespace varmello::connect {
namespace {

// HMAC-SHA256 of `message` under `key`, computed by the openssl command, not by our code.
std::string openssl_hmac(const std::string& key, const std::string& message) {
  const auto file =
      std::filesystem::temp_directory_path() / ("hmac-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << message;
  const std::string command = "openssl dgst -sha256 -hmac '" + key + "' -r '" + file.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return out.substr(0, out.find(' '));
}

const std::string kCard =
    R"({"attachments":[{"content":{"$schema":"http://cards.test/schemas/adaptive-card.json",)"
    R"("body":[{"size":"Medium","text":"Alert","type":"TextBlock","weight":"Bolder","wrap":true},)"
    R"({"text":"Disk full","type":"TextBlock","wrap":true}],"type":"AdaptiveCard","version":"1.4"},)"
    R"("contentType":"application/vnd.microsoft.card.adaptive","contentUrl":null}],"type":"message"})";

// A form field as the receiving end reads it: name, file name (empty for none) and value.
using FormField = std::tuple<std::string, std::string, std::string>;

std::vector<FormField> mailgun_fields(const std::string& from, const std::string& to,
                                      const std::string& subject, const std::string& text) {
  return {{"from", "", from}, {"to", "", to}, {"subject", "", subject}, {"text", "", text}};
}

// The fields of a captured multipart/form-data request, read with the boundary its
// Content-Type names.
std::vector<FormField> form_fields(const Captured& request) {
  auto boundary = daemon::http::multipart_boundary(request.header("Content-Type"));
  if (!boundary) {
    ADD_FAILURE() << "not a form: " << request.header("Content-Type");
    return {};
  }
  auto parts = daemon::http::parse_multipart(request.body, *boundary);
  if (!parts) {
    ADD_FAILURE() << parts.error() << "\n" << request.body;
    return {};
  }
  std::vector<FormField> fields;
  for (const auto& part : *parts) {
    fields.emplace_back(part.name, part.file_name.value_or(""), part.data);
  }
  return fields;
}

class ProviderSendersTest : public DispatcherTest {
 protected:
  base::Result<OutboundDispatchResult> send(const vault::ConnectChannelDto& channel,
                                            nlohmann::json& metadata,
                                            std::string subject = " Alert ",
                                            std::string body = " Disk full ") {
    return dispatch(channel, std::move(subject), std::move(body), metadata);
  }
  vault::ConnectChannelDto at(vault::ConnectChannelDto channel, std::string endpoint) {
    channel.endpoint_url = std::move(endpoint);
    return channel;
  }
};

TEST_F(ProviderSendersTest, EachProviderGetsItsRequest) {
  server_.answer_path("/slack", 200, R"({"ok":true,"ts":"1712.5"})");
  server_.answer_path("/login", 200, R"({"access_token":" tok-9 ","token_type":"Bearer"})");
  server_.answer_path("/tok", 200, R"({"access_token":"tok-2"})");
  server_.answer_path("/graph", 201, R"({"id":"m-1"})");
  server_.answer_path("/relay-us", 200, R"({"id":"<m@mg>","message":"Queued"})");
  struct Case {
    std::string provider, auth_mode, endpoint, config, secret;
    nlohmann::json metadata;
    std::size_t requests;
    std::string method, target, content_type, auth_header, auth_value, body;
    std::string label, message_id, metadata_key;
    nlohmann::json metadata_value;
  };
  const std::string hook = server_.url("/hook");
  const std::string token_url = server_.url("/tok");
  const std::string hmac_card = "sha256=" + openssl_hmac("card-key", kCard);
  const Case cases[] = {
      {"slack",
       "",
       hook,
       "{}",
       "",
       {},
       1,
       "POST",
       "/hook",
       "application/json",
       "Authorization",
       "<none>",
       R"({"text":"*Alert*\nDisk full"})",
       "Slack Webhook",
       "",
       "delivered",
       true},
      {"slack",
       "Bot_token",
       hook,
       "{}",
       "",
       {},
       1,
       "POST",
       "/hook",
       "application/json",
       "Authorization",
       "<none>",
       R"({"text":"*Alert*\nDisk full"})",
       "Slack Webhook",
       "",
       "delivered",
       true},
      {"slack",
       "bot_token",
       "",
       R"({"slack_channel":" #ops "})",
       " xoxb-1 ",
       {},
       1,
       "POST",
       "/slack/api/chat.postMessage",
       "application/json",
       "Authorization",
       "Bearer xoxb-1",
       R"({"channel":"#ops","text":"*Alert*\nDisk full"})",
       "#ops",
       "1712.5",
       "slack_ts",
       "1712.5"},
      {"teams",
       "",
       " " + hook + " ",
       R"({"sub_auth_mode":"hmac_sha256"})",
       "card-key",
       {},
       1,
       "POST",
       "/hook",
       "application/json",
       "X-Signature-256",
       hmac_card,
       kCard,
       "Teams Webhook",
       "",
       "teams_mode",
       "webhook"},
      {"teams",
       "graph_oauth",
       "",
       R"({"team_id":"T1","channel_id":"C1","tenant_id":"ten","client_id":"cid"})",
       "s&e cret",
       {},
       2,
       "POST",
       "/graph/v1.0/teams/T1/channels/C1/messages",
       "application/json",
       "Authorization",
       "Bearer tok-9",
       R"({"body":{"content":"<b>Alert</b><br/>Disk full","contentType":"html"}})",
       "C1",
       "m-1",
       "teams_message_id",
       "m-1"},
      {"webhook",
       "hmac_sha256",
       hook,
       R"({"payload_format":"teams_card"})",
       "card-key",
       {},
       1,
       "POST",
       "/hook",
       "application/json",
       "X-Signature-256",
       hmac_card,
       kCard,
       hook,
       "",
       "delivered",
       true},
      {"webhook",
       "oauth2",
       hook,
       R"({"oauth_token_url":")" + token_url + R"(","oauth_client_id":"c","oauth_scope":"s"})",
       "cs",
       {},
       2,
       "POST",
       "/hook",
       "application/json",
       "Authorization",
       "Bearer tok-2",
       R"({"body":"Disk full","channel":" Alerts ","source":"Quendrial-Draevolinth","subject":"Alert"})",
       hook,
       "",
       "delivered",
       true},
      {"email",
       "resend_api",
       "",
       R"({"email_from":"a@x.test","default_recipient":"b@x.test"})",
       "re_1",
       {{"to_email", " c@x.test "}},
       1,
       "POST",
       "/emails",
       "application/json",
       "Authorization",
       "Bearer re_1",
       R"({"from":"a@x.test","subject":"Alert","text":"Disk full","to":["c@x.test"]})",
       "c@x.test",
       "",
       "delivered",
       true},
      {"email",
       "mailgun_api",
       "",
       R"({"mailgun_domain":"mg.x.test","mailgun_region":"us",
        "default_recipient":"b@x.test"})",
       "key-1",
       {{"to_email", 5}},
       1,
       "POST",
       "/relay-us/v3/mg.x.test/messages",
       "multipart/form-data",
       "Authorization",
       "Basic " + base::base64_encode("api:key-1"),
       "",
       "b@x.test (mg.x.test)",
       "<m@mg>",
       "mailgun_endpoint",
       server_.url("/relay-us")},
      {"sms",
       "Twilio",
       hook,
       R"({"sender_number":"+1","default_recipient":"+2"})",
       "",
       {},
       1,
       "POST",
       "/hook",
       "application/json",
       "Authorization",
       "<none>",
       R"({"from":"+1","text":"Disk full","to":"+2"})",
       hook,
       "",
       "delivered",
       true},
      {"sms",
       "twilio",
       "",
       R"({"provider_account_id":"AC1","sender_number":"+1","default_recipient":"+2"})",
       "tw",
       {},
       1,
       "POST",
       "/twilio/2010-04-01/Accounts/AC1/Messages.json",
       "application/x-www-form-urlencoded",
       "Authorization",
       "Basic " + base::base64_encode("AC1:tw"),
       "From=%2B1&To=%2B2&Body=Disk+full",
       "+2",
       "",
       "delivered",
       true},
      {"whatsapp",
       "bearer",
       hook,
       R"({"default_recipient":"+2","sub_auth_mode":"api_key_header"})",
       "g",
       {{"to", "+9"}},
       1,
       "POST",
       "/hook",
       "application/json",
       "X-API-Key",
       "g",
       R"({"text":"Disk full","to":"+2"})",
       hook,
       "",
       "delivered",
       true},
      {"whatsapp",
       "meta_cloud",
       "",
       R"({"wa_phone_id":"P1","default_recipient":"+2"})",
       "wa",
       {{"to", " +3 "}},
       1,
       "POST",
       "/meta/v21.0/P1/messages",
       "application/json",
       "Authorization",
       "Bearer wa",
       R"({"messaging_product":"whatsapp","text":{"body":"Disk full"},"to":"+3","type":"text"})",
       "+3",
       "",
       "delivered",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode);
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = c.metadata;
    auto sent =
        send(at(channel(c.provider, c.auth_mode, c.config, c.secret), c.endpoint), metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(sent->delivered);
    EXPECT_EQ(sent->target_label, c.label);
    EXPECT_EQ(sent->provider_message_id, c.message_id);
    EXPECT_EQ(metadata["delivered"], true);
    EXPECT_EQ(metadata[c.metadata_key], c.metadata_value);
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + c.requests);
    const Captured& got = requests.back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.header(c.auth_header), c.auth_value);
    if (c.content_type == "multipart/form-data") {
      EXPECT_TRUE(got.header("Content-Type").starts_with("multipart/form-data; boundary="));
      EXPECT_EQ(form_fields(got), mailgun_fields("Quendrial Tessorin <noreply@mg.x.test>",
                                                 "b@x.test", "Alert", "Disk full"));
    } else {
      EXPECT_EQ(got.header("Content-Type"), c.content_type);
      EXPECT_EQ(got.body, c.body);
    }
    EXPECT_EQ(got.header("User-Agent"), "Quendrial-Draevolinth/2.16");
    if (c.provider == "teams" && c.auth_mode == "graph_oauth") {
      EXPECT_EQ(sent->provider_response,
                (nlohmann::json{{"delivered", true}, {"teams_message_id", "m-1"}}));
      const Captured& grant = requests[requests.size() - 2];
      EXPECT_EQ(grant.target, "/login/ten/oauth2/v2.0/token");
      EXPECT_EQ(grant.header("Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(grant.header("Authorization"), "<none>");
      EXPECT_EQ(grant.body,
                "grant_type=client_credentials&client_id=cid&client_secret=s%26e+cret&scope="
                "https%3A%2F%2Fgraph.test%2F.default");
    }
  }
}

TEST_F(ProviderSendersTest, SettingsPlacedInAProviderPathStayInTheirSegment) {
  server_.answer_path("/login", 200, R"({"access_token":"tok"})");
  server_.answer_path("/hook/bot", 200, R"({"ok":true,"result":{"message_id":1,"chat":{"id":5}}})");
  struct Case {
    std::string provider, auth_mode, config, secret;
    std::vector<std::string> targets;  // the requests' targets, in order
  };
  const Case cases[] = {
      {"teams",
       "graph_oauth",
       R"({"team_id":"T1/../../users/x","channel_id":"C1?x#y","tenant_id":"ten/../evil",)"
       R"("client_id":"c"})",
       "s",
       {"/login/ten%2F..%2Fevil/oauth2/v2.0/token",
        "/graph/v1.0/teams/T1%2F..%2F..%2Fusers%2Fx/channels/C1%3Fx%23y/messages"}},
      {"sms",
       "twilio",
       R"({"provider_account_id":"AC1/../../x","sender_number":"+1","default_recipient":"+2"})",
       "tw",
       {"/twilio/2010-04-01/Accounts/AC1%2F..%2F..%2Fx/Messages.json"}},
      {"whatsapp",
       "meta_cloud",
       R"({"wa_phone_id":"P1/..","wa_api_version":"..","default_recipient":"+2"})",
       "wa",
       {"/meta/%252E%252E/P1%2F../messages"}},
      {"email",
       "mailgun_api",
       R"({"mailgun_domain":"mg.x/../../evil?","mailgun_region":"us","default_recipient":"b@x"})",
       "key",
       {"/hook/v3/mg.x%2F..%2F..%2Fevil%3F/messages"}},
      {"telegram",
       "",
       R"({"default_chat_id":"5"})",
       "12:ab/../x",
       {"/hook/bot12:ab%2F..%2Fx/sendMessage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode);
    const std::size_t before = server_.requests().size();
    nlohmann::json metadata = nlohmann::json::object();
    auto sent = send(channel(c.provider, c.auth_mode, c.config, c.secret), metadata);
    EXPECT_TRUE(sent) << sent.error();
    const auto requests = server_.requests();
    std::vector<std::string> targets;
    for (std::size_t i = before; i < requests.size(); ++i) targets.push_back(requests[i].target);
    EXPECT_EQ(targets, c.targets);
  }
}

TEST_F(ProviderSendersTest, ProviderRefusalsLeaveTheMetadataAlone) {
  struct Case {
    std::string provider, auth_mode, config, secret;
    unsigned status;
    std::string reply, error;
  };
  const std::string long_text(500, 'x');
  // Nesting past the JSON reader's depth (megabytes of it would build a tree hundreds of times
  // their size) is not read, whatever the answer also holds.
  const std::string too_deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"slack", "", "{}", "", 404, "no", "Slack Webhook HTTP 404 hiba."},
      {"slack", "bot_token", R"({"slack_channel":"C1"})", "xoxb", 200,
       R"({"ok":true,"x":)" + too_deep + "}", "Slack API hiba: Slack hiba"},
      {"slack", "bot_token", R"({"slack_channel":"C1"})", "xoxb", 200,
       R"({"ok":false,"error":"channel_not_found"})", "Slack API hiba: channel_not_found"},
      {"slack", "bot_token", R"({"slack_channel":"C1"})", "xoxb", 200, R"({"ok":"true"})",
       "Slack API hiba: Slack hiba"},
      {"slack", "bot_token", R"({"slack_channel":5})", "xoxb", 200, "{}",
       "Add meg a Slack csatorna azonosítóját (#csatorna vagy C...)."},
      {"slack", "bot_token", "{}", "", 200, "{}", "Hiányzik a Slack Bot OAuth Token (xoxb-...)."},
      {"teams", "", "{}", "", 400, long_text,
       "Teams Webhook küldés sikertelen (HTTP 400): " + std::string(180, 'x')},
      {"teams", "graph_oauth", R"({"team_id":1,"channel_id":"C"})", "s", 200, "{}",
       "Hiányzik a Teams Team ID vagy Channel ID a Microsoft Graph küldéshez."},
      {"teams", "graph_oauth", R"({"team_id":"T","channel_id":"C"})", "  ", 200, "{}",
       "Hiányzik az Entra ID Client Secret."},
      {"email", "resend_api", R"({"email_from":"a@x"})", "k", 200, "{}",
       "HTTP Email küldéshez feladó és címzett e-mail cím szükséges."},
      {"email", "resend_api", R"({"email_from":"a@x","default_recipient":"b@x"})", "k", 422,
       R"({"message":"bad"})", R"(Email API hiba: {"message":"bad"})"},
      {"email", "mailgun_api", "{}", "", 200, "{}", "Hiányzik a Mailgun API kulcs."},
      {"email", "mailgun_api", R"({"mailgun_domain":"mg.x","default_recipient":"b@x"})", "k", 401,
       long_text, "Mailgun hiba (HTTP 401): " + std::string(200, 'x')},
      {"sms", "", "{}", "", 503, "{}", "SMS Gateway HTTP 503 hiba."},
      {"sms", "twilio", R"({"provider_account_id":"AC"})", "t", 200, "{}",
       "Twilio SMS küldéshez Account SID, feladó és címzett szám kell."},
      {"sms", "twilio",
       R"({"provider_account_id":"AC","sender_number":"1","default_recipient":"2"})", "t", 500,
       long_text, "Twilio SMS hiba: " + std::string(180, 'x')},
      {"whatsapp", "", "{}", "", 300, "{}", "WhatsApp Gateway HTTP 300 hiba."},
      {"whatsapp", "api_key", R"({"wa_phone_id":"P"})", "t", 200, "{}",
       "WhatsApp Cloud API küldéshez Phone Number ID és alapértelmezett címzett szám kell."},
      {"whatsapp", "api_key", R"({"wa_phone_id":"P","default_recipient":"1"})", "", 200, "{}",
       "Hiányzik a WhatsApp Access Token."},
      {"whatsapp", "api_key", R"({"wa_phone_id":"P","default_recipient":"1"})", "t", 400, "nope",
       "WhatsApp API hiba: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode + " " + c.error);
    server_.answer(c.status, c.reply);
    nlohmann::json metadata = {{"delivered", false}};
    auto sent = send(channel(c.provider, c.auth_mode, c.config, c.secret), metadata);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), c.error);
    EXPECT_EQ(metadata, (nlohmann::json{{"delivered", false}}));
  }
  // A Graph failure quotes Graph's own message, or names Graph when the answer is a page.
  server_.answer_path("/login", 200, R"({"access_token":"t"})");
  auto graph =
      channel("teams", "graph_oauth", R"({"team_id":"T","channel_id":"C","client_id":"c"})", "s");
  for (auto [reply, reason] :
       {std::pair{R"({"error":{"message":"Forbidden team"}})", "Forbidden team"},
        {"<html>oops</html>", "Microsoft Graph hiba"}}) {
    server_.answer(500, reply);
    nlohmann::json metadata = nlohmann::json::object();
    EXPECT_EQ(send(graph, metadata).error().message(),
              std::string("Teams Graph küldés sikertelen (HTTP 500): ") + reason);
  }
  // A delivery whose answer nests too deep is delivered without the id the answer names.
  for (const auto& target :
       {graph, channel("email", "mailgun_api",
                       R"({"mailgun_domain":"mg.x","default_recipient":"b@x"})", "k")}) {
    SCOPED_TRACE(target.provider);
    server_.answer(200, R"({"id":"m1","x":)" + too_deep + "}");
    nlohmann::json delivered = nlohmann::json::object();
    auto sent = send(target, delivered);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_TRUE(sent->delivered);
    EXPECT_EQ(sent->provider_message_id, "");
  }
  // Modes that differ only in case reach no e-mail sender.
  nlohmann::json metadata = nlohmann::json::object();
  auto unsupported = send(channel("email", "Resend_api", "{}", ""), metadata);
  ASSERT_TRUE(unsupported);
  EXPECT_FALSE(unsupported->delivered);
}

TEST_F(ProviderSendersTest, AProviderThatEchoesTheSecretHasItMaskedInTheError) {
  // What a provider answers is quoted in the error, which a failed message keeps in its
  // metadata: a receiver that echoes the request shows the credential as "***".
  const std::string secret = "tok-9Qz";
  server_.answer(400, "echo: Authorization: Bearer " + secret);
  server_.answer_path("/login", 200, R"({"access_token":"graph"})");
  server_.answer_path("/graph", 403, R"({"error":{"message":"no access for tok-9Qz"}})");
  server_.answer_path("/slack", 200, R"({"ok":false,"error":"bad_token_tok-9Qz"})");
  struct Case {
    std::string provider, auth_mode, config;
  };
  const Case cases[] = {
      {"webhook", "bearer", "{}"},
      {"teams", "", R"({"sub_auth_mode":"bearer"})"},
      {"teams", "graph_oauth", R"({"team_id":"T","channel_id":"C","client_id":"c"})"},
      {"slack", "bot_token", R"({"slack_channel":"C1"})"},
      {"email", "resend_api", R"({"email_from":"a@x","default_recipient":"b@x"})"},
      {"email", "mailgun_api", R"({"mailgun_domain":"mg.x","default_recipient":"b@x"})"},
      {"sms", "twilio",
       R"({"provider_account_id":"AC","sender_number":"1","default_recipient":"2"})"},
      {"whatsapp", "api_key", R"({"wa_phone_id":"P","default_recipient":"1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode);
    nlohmann::json metadata = nlohmann::json::object();
    auto failed = send(channel(c.provider, c.auth_mode, c.config, " " + secret + " "), metadata);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string().find(secret), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().message().find("***"), std::string::npos) << failed.error();
  }
}

TEST_F(ProviderSendersTest, OAuth2ClientCredentialsAnswers) {
  const auth::HttpClient client = auth::build_client_inner(std::string(kDispatchUserAgent),
                                                           kDispatchTimeout, auth::ProxyUse::none);
  auto fetch = [&](std::string url, std::string secret, std::string scope) {
    boost::asio::io_context io;
    auto future =
        boost::asio::co_spawn(io,
                              fetch_oauth2_client_token(client, std::move(url), " cid ",
                                                        std::move(secret), std::move(scope)),
                              boost::asio::use_future);
    io.run();
    return future.get();
  };
  struct Case {
    unsigned status;
    std::string reply, expected;
  };
  // Nesting past the JSON reader's depth (megabytes of it would build a tree hundreds of times
  // their size) is not read, whatever the answer also holds.
  const std::string deep =
      R"({"access_token":"abc","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  const Case cases[] = {
      {200, R"({"access_token":" abc "})", "abc"},
      {200, deep, "Érvénytelen OAuth2 token JSON (HTTP 200): JSON nested deeper than 127 levels"},
      {200, R"({"access_token":""})", "Hiányzik az access_token az OAuth2 válaszból."},
      {200, R"([1])", "Hiányzik az access_token az OAuth2 válaszból."},
      {401, R"({"error":"invalid_client"})", "OAuth2 token elutasítva (HTTP 401): invalid_client"},
      {400, R"({"error_description":null,"error":"x"})",
       "OAuth2 token elutasítva (HTTP 400): OAuth2 hiba"},
      {400, R"({"error_description":"bad secret p@ss"})",
       "OAuth2 token elutasítva (HTTP 400): bad secret ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    server_.answer(c.status, c.reply);
    auto token = fetch(server_.url("/token"), " p@ss ", "  ");
    EXPECT_EQ(token ? *token : token.error().message(), c.expected);
  }
  // The JSON reader quotes the text it stopped in: an answer that echoes the secret inside a
  // broken string shows it masked.
  server_.answer(400, "{\"error\":\"bad client_secret p@ss\n");
  auto echoed = fetch(server_.url("/token"), " p@ss ", "");
  ASSERT_FALSE(echoed);
  EXPECT_TRUE(echoed.error().message().starts_with("Érvénytelen OAuth2 token JSON (HTTP 400): "))
      << echoed.error();
  EXPECT_EQ(echoed.error().message().find("p@ss"), std::string::npos) << echoed.error();
  EXPECT_NE(echoed.error().message().find("***"), std::string::npos) << echoed.error();
  const std::size_t sent = server_.requests().size();
  EXPECT_EQ(server_.requests().back().body,
            "grant_type=client_credentials&client_id=cid&client_secret=p%40ss");
  server_.answer(500, "");
  auto page = fetch(server_.url("/token"), "s", "");
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().message().starts_with("Érvénytelen OAuth2 token JSON (HTTP 500): "))
      << page.error().message();
  EXPECT_EQ(fetch(server_.url("/token"), "  ", "").error().message(),
            "Az OAuth2 hitelesítéshez Token URL, Client ID és Client Secret szükséges.");
  EXPECT_EQ(server_.requests().size(), sent + 1);
}

TEST_F(ProviderSendersTest, MailgunAttachesOnlyFromTheChosenFolderOrATrustedCaller) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(vault_dir()).parent_path() / "mail-attach";
  fs::create_directories(root / "chosen");
  std::ofstream(root / "chosen" / "con\"tract.pdf") << "%PDF-1";
  std::ofstream(root / "secret.txt") << "private";
  fs::create_symlink(root / "secret.txt", root / "chosen" / "link.pdf");
  const std::string config = R"({"mailgun_domain":"mg.x","default_recipient":"b@x",)"
                             R"("attachment_folder":")" +
                             (root / "chosen").string() + R"("})";
  auto mail = channel("email", "mailgun_api", config, "k");
  mail.endpoint_url = server_.url("/mg");
  nlohmann::json inside = {{"attachment_path", (root / "chosen" / "con\"tract.pdf").string()}};
  ASSERT_TRUE(send(mail, inside, "", ""));
  auto expected = mailgun_fields("Quendrial Tessorin <noreply@mg.x>", "b@x",
                                 "Quendrial Draevolinth üzenet", "");
  expected.emplace_back("attachment", "con%22tract.pdf", "%PDF-1");
  EXPECT_EQ(form_fields(server_.requests().back()), expected);
  EXPECT_NE(
      server_.requests().back().body.find("name=\"attachment\"; filename=\"con%22tract.pdf\"\r\n"
                                          "Content-Type: application/pdf\r\n\r\n"),
      std::string::npos);

  const std::size_t before = server_.requests().size();
  for (fs::path outside : {root / "secret.txt", root / "chosen" / ".." / "secret.txt",
                           root / "chosen" / "link.pdf", fs::path("/etc/passwd")}) {
    SCOPED_TRACE(outside.string());
    nlohmann::json metadata = {{"attachment_path", outside.string()}};
    auto refused = send(mail, metadata);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
    EXPECT_TRUE(refused.error().message().starts_with("A csatolmány csak")) << refused.error();
  }
  EXPECT_EQ(server_.requests().size(), before);

  // The e-signature mails vouch for their own document; a missing file is simply left out.
  trusted_attachment_ = true;
  nlohmann::json trusted = {{"attachment_path", (root / "secret.txt").string()}};
  auto plain = channel("email", "mailgun_api", R"({"mailgun_domain":"mg.x","to":1})", "k");
  plain.endpoint_url = server_.url("/mg");
  trusted["to_email"] = "c@x";
  ASSERT_TRUE(send(plain, trusted));
  EXPECT_NE(server_.requests().back().body.find("filename=\"secret.txt\""), std::string::npos);
  nlohmann::json missing = {{"attachment_path", (root / "nothing.pdf").string()}};
  ASSERT_TRUE(send(mail, missing));
  EXPECT_EQ(server_.requests().back().body.find("attachment"), std::string::npos);
}

// Peak resident memory of this process so far, in KiB.
long peak_resident_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(ProviderSendersTest, AnAttachmentOverTheLimitIsLeftOutWithoutBeingRead) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(vault_dir()).parent_path() / "mail-large";
  fs::create_directories(folder);
  // Sparse: 256 MiB that take no disk, far over the 20 MiB limit.
  const fs::path large = folder / "large.pdf";
  std::ofstream(large) << "%PDF-1";
  fs::resize_file(large, std::uintmax_t{256} << 20);
  // Read in several pieces, and sent whole.
  const fs::path within = folder / "within.pdf";
  std::ofstream(within) << "%PDF-1";
  fs::resize_file(within, std::uintmax_t{1} << 20);
  const std::string config = R"({"mailgun_domain":"mg.x","default_recipient":"b@x",)"
                             R"("attachment_folder":")" +
                             folder.string() + R"("})";
  auto mail = channel("email", "mailgun_api", config, "k");
  mail.endpoint_url = server_.url("/mg");

  const long before = peak_resident_kib();
  nlohmann::json over = {{"attachment_path", large.string()}};
  ASSERT_TRUE(send(mail, over));
  EXPECT_EQ(server_.requests().back().body.find("name=\"attachment\""), std::string::npos);
  EXPECT_LT(peak_resident_kib() - before, 64L * 1024) << "the large file was read into memory";

  nlohmann::json smaller = {{"attachment_path", within.string()}};
  ASSERT_TRUE(send(mail, smaller));
  const std::string body = server_.requests().back().body;
  const std::size_t head =
      body.find("filename=\"within.pdf\"\r\nContent-Type: application/pdf\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(body.find("\r\n--", head), body.find("%PDF-1", head) + (std::size_t{1} << 20));
}

TEST_F(ProviderSendersTest, MailgunFieldsAreExactlyThoseSentWhateverTheTextHolds) {
  server_.answer(200, R"({"id":"<m@mg>"})");
  auto mail = channel("email", "mailgun_api", R"({"mailgun_domain":"mg.x"})", "k");
  mail.endpoint_url = server_.url("/mg");
  // A message that tries to close its part with the boundary the sender once used for every
  // mail, and to add a field of its own.
  const std::string forged =
      "Hello\r\n------QuendrialMailgunBoundary9F4A2C\r\n"
      "Content-Disposition: form-data; name=\"bcc\"\r\n\r\nevil@x.y\r\n"
      "------QuendrialMailgunBoundary9F4A2C\r\n"
      "Content-Disposition: form-data; name=\"tail\"\r\n\r\nend";
  std::set<std::string> boundaries;
  for (int i = 0; i < 2; ++i) {
    nlohmann::json metadata = {{"to_email", "a@b.c"}};
    ASSERT_TRUE(send(mail, metadata, "Subject", forged));
    const Captured got = server_.requests().back();
    EXPECT_EQ(form_fields(got),
              mailgun_fields("Quendrial Tessorin <noreply@mg.x>", "a@b.c", "Subject", forged));
    boundaries.insert(got.header("Content-Type"));
  }
  EXPECT_EQ(boundaries.size(), 2u) << "each message draws its own boundary";
}

TEST_F(ProviderSendersTest, MailHeaderFieldsStayOneLineEach) {
  // The provider writes the subject, the sender and the recipient as header lines of the mail.
  server_.answer(200, R"({"id":"<m@mg>"})");
  const std::string forged = "Hi\r\nBcc: evil@x.y";
  auto mail = channel("email", "mailgun_api", R"({"mailgun_domain":"mg.x"})", "k");
  nlohmann::json to = {{"to_email", "a@b.c"}};
  ASSERT_TRUE(send(mail, to, forged, "Body"));
  EXPECT_EQ(
      form_fields(server_.requests().back()),
      mailgun_fields("Quendrial Tessorin <noreply@mg.x>", "a@b.c", "Hi  Bcc: evil@x.y", "Body"));
  auto api = channel("email", "resend_api", R"({"email_from":"me@x"})", "key");
  ASSERT_TRUE(send(api, to, forged, "Body"));
  EXPECT_EQ(nlohmann::json::parse(server_.requests().back().body)["subject"], "Hi  Bcc: evil@x.y");

  struct Case {
    std::string auth_mode, config, to_email;
  };
  const Case cases[] = {
      {"mailgun_api", R"({"mailgun_domain":"mg.x"})", "a@b.c\r\nBcc: evil@x.y"},
      {"mailgun_api", R"({"mailgun_domain":"mg.x","email_from":"Me <me@x>\nBcc: e@x"})", "a@b.c"},
      {"mailgun_api", R"({"mailgun_domain":"mg.x\r\nBcc: e@x"})", "a@b.c"},
      {"resend_api", R"({"email_from":"me@x"})", "a@b.c\nBcc: e@x"},
      {"resend_api", R"({"email_from":"me@x\rBcc: e@x"})", "a@b.c"},
  };
  const std::size_t before = server_.requests().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + c.to_email);
    nlohmann::json metadata = {{"to_email", c.to_email}};
    auto refused = send(channel("email", c.auth_mode, c.config, "k"), metadata);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Az e-mail cím nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.");
    EXPECT_EQ(metadata, (nlohmann::json{{"to_email", c.to_email}}));
  }
  EXPECT_EQ(server_.requests().size(), before);
}

// The recipient is one address: a list written into the message's "to_email" or into the
// channel's default recipient is refused by both mail senders before any request is made, and
// the message's metadata stays as it was.
TEST_F(ProviderSendersTest, AMailGoesToOneAddressOnly) {
  struct Case {
    std::string auth_mode, config, to_email;
  };
  const Case cases[] = {
      {"mailgun_api", R"({"mailgun_domain":"mg.x"})", "signer@example.com, victim@evil.example"},
      {"mailgun_api", R"({"mailgun_domain":"mg.x"})", "signer@example.com;victim@evil.example"},
      {"mailgun_api", R"({"mailgun_domain":"mg.x","default_recipient":"a@x.y; b@x.y"})", ""},
      {"resend_api", R"({"email_from":"me@x"})", "signer@example.com,victim@evil.example"},
      {"resend_api", R"({"email_from":"me@x"})", "Signer <signer@example.com>"},
      {"resend_api", R"({"email_from":"me@x","default_recipient":"a@x.y, b@x.y"})", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + c.to_email);
    nlohmann::json metadata = {{"to_email", c.to_email}};
    auto refused = send(channel("email", c.auth_mode, c.config, "k"), metadata);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with("Érvénytelen e-mail cím: "))
        << refused.error().message();
    EXPECT_EQ(metadata, (nlohmann::json{{"to_email", c.to_email}}));
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProviderSendersTest, SecretsAreMaskedAndLocalOnlyRefusesPublicHosts) {
  // The transport error quotes the address, which here holds the key.
  auto leaky = channel("email", "mailgun_api",
                       R"({"mailgun_domain":"key-77","default_recipient":"b@x"})", "key-77");
  leaky.endpoint_url = "http://127.0.0.1:1";
  nlohmann::json metadata = nlohmann::json::object();
  auto failed = send(leaky, metadata);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("Mailgun küldési hiba: ")) << failed.error();
  EXPECT_EQ(failed.error().message().find("key-77"), std::string::npos) << failed.error();

  auto guard = std::make_shared<const auth::EgressGuard>(auth::EgressGuardOptions{
      .environment = sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", "local_only"}})});
  auth::install_egress_guard(guard);
  const std::size_t before = server_.requests().size();
  for (std::string provider : {"slack", "sms", "teams", "webhook"}) {
    SCOPED_TRACE(provider);
    auto outside = channel(provider, "", "{}", "");
    outside.endpoint_url = "http://8.8.8.8/hook";
    auto refused = send(outside, metadata);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat (http://8.8.8.8/hook). "
              "Kapcsold át a Hálózati Módot.");
  }
  // A webhook's address names its credential in the path or the query: the refusal shows the
  // address masked.
  const struct {
    std::string provider;
    std::string url;
    std::string shown;
  } secret_urls[] = {
      {"webhook", "https://8.8.8.8/api/webhooks/112233445566778899/Xk9vQ2-token_Z7pL0mN4bR8sT6",
       "https://8.8.8.8/api/webhooks/***/***"},
      {"webhook", "https://user:pa55@8.8.8.8/hook?key=s3cr3t&sig=abc#frag",
       "https://8.8.8.8/hook?key=***&sig=***"},
      {"slack", "https://8.8.8.8/services/T0123/B0456/abcdEFGH1234ijklMNOP5678",
       "https://8.8.8.8/services/T0123/B0456/***"},
  };
  for (const auto& c : secret_urls) {
    SCOPED_TRACE(c.url);
    auto outside = channel(c.provider, "", "{}", "");
    outside.endpoint_url = c.url;
    auto refused = send(outside, metadata);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat (" + c.shown +
                  "). Kapcsold át a Hálózati Módot.");
  }
  // Loopback stays reachable in the local-only mode.
  nlohmann::json local = nlohmann::json::object();
  EXPECT_TRUE(send(channel("slack", "", "{}", ""), local));
  EXPECT_EQ(server_.requests().size(), before + 1);
}

}  // namespace
}  // namespace varmello::connect
