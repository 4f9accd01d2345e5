// Senders that judge an answer by its status: a body that cannot be read after the status line
// counts as empty, so a 2xx answer is a delivery and any other status fails with the sender's
// own text, as if the provider had said nothing more.

#include <gtest/gtest.h>

#include "connect/sender_support.h"
#include "testing/dispatch_test_fixture.h"
#include "testing/raw_reply_server.h"

namespace varmello::connect {
namespace {

// An answer of `status` that announces 100 bytes of body and sends 7 before it closes.
std::string cut_short(unsigned status) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\npartial";
}

class UnreadableAnswersTest : public DispatcherTest {};

TEST_F(UnreadableAnswersTest, TheStatusDecidesAndTheBodyCountsAsEmpty) {
  struct Case {
    std::string provider, auth_mode, config, secret;
    unsigned status;
    std::string error;  // empty: delivered
  };
  const std::string mail =
      R"({"email_from":"ops@example.test","default_recipient":"a@example.test",)"
      R"("mailgun_domain":"mg.example.test"})";
  const Case cases[] = {
      {"webhook", "none", "{}", "", 200, ""},
      {"webhook", "none", "{}", "", 500, "Végpont hiba (HTTP 500): "},
      {"mobile_push", "none", "{}", "", 202, ""},
      {"mobile_push", "none", "{}", "", 503, "Mobil Push HTTP 503 hiba."},
      {"email", "resend_api", mail, "re-key", 200, ""},
      {"email", "resend_api", mail, "re-key", 422, "Email API hiba: "},
      {"email", "mailgun_api", mail, "mg-key", 200, ""},
      {"email", "mailgun_api", mail, "mg-key", 401, "Mailgun hiba (HTTP 401): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + "/" + c.auth_mode + " " + std::to_string(c.status));
    testing::RawReplyServer server({cut_short(c.status)});
    vault::ConnectChannelDto target = channel(c.provider, c.auth_mode, c.config, c.secret);
    target.endpoint_url = server.url("/send");
    nlohmann::json metadata = {{"keep", 1}};
    auto sent = dispatch(target, "Subject", "Body", metadata);
    EXPECT_EQ(server.requests(), 1);
    if (c.error.empty()) {
      ASSERT_TRUE(sent) << sent.error();
      EXPECT_TRUE(sent->delivered);
      EXPECT_EQ(metadata["delivered"], true);
      EXPECT_EQ(sent->provider_message_id, "");
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().message(), c.error);
      EXPECT_EQ(metadata, (nlohmann::json{{"keep", 1}}));
    }
  }
}

// A receiver that answers without end is read no further than the limit: a sender that judges
// by the status delivers, one that reads the answer fails on it.
TEST_F(UnreadableAnswersTest, AnAnswerPastTheLimitIsNotReadToItsEnd) {
  server_.answer(200, std::string(kProviderAnswerLimit + 1, 'x'));
  nlohmann::json metadata = nlohmann::json::object();
  auto hook = dispatch(channel("webhook", "none", "{}", ""), "Subject", "Body", metadata);
  ASSERT_TRUE(hook) << hook.error();
  EXPECT_TRUE(hook->delivered);

  nlohmann::json untouched = nlohmann::json::object();
  auto telegram = dispatch(channel("telegram", "", R"({"default_chat_id":"5"})", "12:ab"),
                           "Subject", "Body", untouched);
  ASSERT_FALSE(telegram);
  EXPECT_TRUE(telegram.error().message().starts_with(
      "Telegram sendMessage válasz hiba (HTTP 200): request or response body error"))
      << telegram.error();
  EXPECT_EQ(untouched, nlohmann::json::object());
}

}  // namespace
}  // namespace varmello::connect
