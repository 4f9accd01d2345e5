// The generic webhook's methods and payload shapes, and the push gateway's topic address.

#include "connect/webhook_senders.h"

#include <gtest/gtest.h>

#include "connect/outbound_markup.h"
#include "connect/telegram_markup.h"

#include "testing/dispatch_test_fixture.h"

namespace varmello::connect {
namespace {

class WebhookSendersTest : public DispatcherTest {};

// Text relayed into a message (an inbound message, a file name) is escaped for the markup the
// receiver reads: a webhook that sends Slack's payload reaches a Slack hook, where "<!channel>"
// pings everyone.
TEST(OutboundMarkupTest, AWebhookIsReadAsThePayloadItSends) {
  struct Case {
    std::string provider, config, markup;
  };
  const Case cases[] = {
      {"slack", "{}", "HTML"},
      {"teams", "{}", "HTML"},
      {"webhook", R"({"payload_format":"slack_compat"})", "HTML"},
      {"api", R"({"payload_format":"slack_compat"})", "HTML"},
      {"webhook", R"({"payload_format":"teams_card"})", "HTML"},
      {"webhook", R"({"payload_format":"Slack_Compat"})", ""},
      {"webhook", R"({"payload_format":"discord_compat"})", ""},
      {"webhook", "{}", ""},
      {"mobile_push", R"({"payload_format":"slack_compat"})", ""},
      {"email", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.config);
    vault::ConnectChannelDto channel;
    channel.provider = c.provider;
    channel.config_json = c.config;
    const std::string markup = channel_body_markup(channel);
    EXPECT_EQ(markup, c.markup);
    if (!markup.empty()) {
      EXPECT_EQ(escape_telegram_text(markup, "<!channel> & co"), "&lt;!channel&gt; &amp; co");
    }
  }
}

TEST_F(WebhookSendersTest, MethodsAndPayloadShapes) {
  struct Case {
    std::string config, subject, body, method, request_body;
  };
  const std::string shaped =
      R"({"body":"b","channel":" Alerts ","source":"Quendrial-Draevolinth","subject":"s"})";
  const Case cases[] = {
      {R"({"http_method":"get"})", "s", "b", "GET", ""},
      {R"({"http_method":"delete"})", " s ", " b ", "POST", shaped},
      {R"({"http_method":"HEAD"})", "s", "b", "POST", shaped},
      {R"({"http_method":"patch"})", "s", "b", "PATCH", shaped},
      {R"({"payload_format":"Slack_Compat"})", "s", "b", "POST", shaped},
      {R"({"payload_format":"slack_compat"})", "  ", "b", "POST", R"({"text":"**\nb"})"},
      {R"({"payload_format":"discord_compat"})", "   ", " b ", "POST", R"({"content":"b"})"},
      {R"({"payload_format":"discord_compat"})", "Ár", "b", "POST", R"({"content":"**Ár**\nb"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " [" + c.subject + "]");
    nlohmann::json metadata = nlohmann::json::object();
    vault::ConnectChannelDto hook = channel("webhook", "none", c.config, "");
    hook.endpoint_url = "  " + hook.endpoint_url + "  ";
    auto sent = dispatch(hook, c.subject, c.body, metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->target_label, server_.url("/hook"));
    const Captured got = server_.requests().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.request_body);
  }
  for (std::string url : {"HTTP://127.0.0.1/hook", "ftp://host/x", "host/hook", "  "}) {
    SCOPED_TRACE(url);
    vault::ConnectChannelDto hook = channel("webhook", "none", "{}", "");
    hook.endpoint_url = url;
    nlohmann::json metadata = nlohmann::json::object();
    auto refused = dispatch(hook, "s", "b", metadata);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Add meg a HTTP/HTTPS végpont URL-t.");
  }
}

TEST_F(WebhookSendersTest, PushTopicJoinsTheGatewayAddressOnce) {
  struct Case {
    std::string endpoint_path, topic, target;
  };
  const Case cases[] = {
      {"/hook/", "alerts", "/hook/alerts"},
      {"/hook/alerts", "alerts", "/hook/alerts"},
      {"/hook/myalerts", "alerts", "/hook/myalerts"},
      {"/hook///", "", "/hook"},
      // One path segment, whatever it holds.
      {"/hook/", "../admin?all=1#x", "/hook/..%2Fadmin%3Fall=1%23x"},
      {"/hook/", "..", "/hook/%252E%252E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint_path + " " + c.topic);
    vault::ConnectChannelDto push =
        channel("mobile_push", "none", nlohmann::json{{"push_topic", c.topic}}.dump(), "");
    push.endpoint_url = server_.url(c.endpoint_path);
    nlohmann::json metadata = nlohmann::json::object();
    auto sent = dispatch(push, " ", " ping ", metadata);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(sent->target_label, server_.url(c.target));
    const Captured got = server_.requests().back();
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.body, "ping");
    EXPECT_EQ(got.header("Title"), "<none>");
    EXPECT_EQ(got.header("Priority"), "<none>");
  }
  vault::ConnectChannelDto push = channel("mobile_push", "none", "{}", "");
  push.endpoint_url = "ntfy.example/alerts";
  nlohmann::json metadata = nlohmann::json::object();
  auto refused = dispatch(push, "s", "b", metadata);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("Add meg a Push Gateway URL-t (pl. "));
}

}  // namespace
}  // namespace varmello::connect
