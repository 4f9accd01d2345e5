// An e-mail channel's recipient is one address where it is saved: the channel's default
// recipient and a message's "to_email", through the service's route table on a temporary
// configuration, with a loopback endpoint standing for the mail provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::daemon::testing {
namespace {

using nlohmann::json;
using varmello::base::testing::TempDir;

// The tests look for this text followed by the address at position 0 of the error, so a refusal
// has to quote the address as it was sent; what follows it is left open.
constexpr std::string_view kRefusal = "Érvénytelen e-mail cím: ";

// Members are destroyed in reverse order: the harness goes first, then its directory, then the
// loopback provider, and the counter its handler writes goes last.
class MailRecipientRoutesTest : public ::testing::Test {
 protected:
  json mail_channel(const std::string& config_json) {
    return {{"name", "Mail"},
            {"provider", "email"},
            {"auth_mode", "mailgun_api"},
            {"endpoint_url", provider_.url("/mg")},
            {"config_json", config_json},
            {"secret_value", "key-1"}};
  }

  std::atomic<int> hits_ = 0;
  varmello::testing::LoopbackServer provider_{
      [this](http::Request&) -> boost::asio::awaitable<http::Response> {
        ++hits_;
        co_return http::json_text_response(R"({"id":"<m@mg>"})");
      }};
  TempDir config_;
  RouteHarness api_{config_.path()};
};

// A comma list, a semicolon list and a display name with angle brackets: the third holds a single
// address and is refused all the same.
const std::string kTwoAddresses[] = {"signer@example.com, victim@evil.example",
                                     "signer@example.com;victim@evil.example",
                                     "Signer <signer@example.com>"};

TEST_F(MailRecipientRoutesTest, AChannelsDefaultRecipientIsOneAddress) {
  for (const std::string& address : kTwoAddresses) {
    SCOPED_TRACE(address);
    const std::string config =
        json{{"mailgun_domain", "mg.x"}, {"default_recipient", address}}.dump();
    auto created = api_.post("/api/connect/channels", mail_channel(config));
    EXPECT_EQ(created.status, 400u) << created.body;
    EXPECT_EQ(error_of(created).rfind(std::string(kRefusal) + address, 0), 0u) << created.body;
  }
  // Checked after all three attempts, so a refused creation that still left a row would show here.
  EXPECT_TRUE(json_of(api_.get("/api/connect/channels")).empty());

  auto created =
      json_of(api_.post("/api/connect/channels",
                        mail_channel(R"({"mailgun_domain":"mg.x","default_recipient":"a@x.y"})")));
  ASSERT_EQ(created["ok"], true) << created;
  const std::string id = created["channel"]["id"];
  // The update route has to apply the same check as creation. The whole body is sent again, with
  // only the recipient turned into a list.
  auto changed =
      api_.put("/api/connect/channels/" + id,
               mail_channel(R"({"mailgun_domain":"mg.x","default_recipient":"a@x.y; b@x.y"})"));
  EXPECT_EQ(changed.status, 400u) << changed.body;
  const json listed = json_of(api_.get("/api/connect/channels"));
  ASSERT_EQ(listed.size(), 1u);
  // The refused update left the earlier recipient in the stored configuration.
  EXPECT_EQ(json::parse(listed[0]["config_json"].get<std::string>())["default_recipient"], "a@x.y");

  // Another provider's recipient is a phone number or a chat, not an address.
  auto sms = api_.post("/api/connect/channels",
                       {{"name", "Sms"},
                        {"provider", "sms"},
                        {"auth_mode", "custom_http"},
                        {"config_json", R"({"default_recipient":"+36 1, +36 2"})"}});
  EXPECT_EQ(sms.status, 200u) << sms.body;
}

TEST_F(MailRecipientRoutesTest, AMessagesRecipientIsOneAddressDraftedEditedOrSent) {
  auto created =
      json_of(api_.post("/api/connect/channels", mail_channel(R"({"mailgun_domain":"mg.x"})")));
  const std::string channel = created["channel"]["id"];
  const std::string messages = "/api/connect/channels/" + channel + "/messages";
  // This valid draft is the row that the refused edits below aim at.
  auto good = json_of(api_.post(
      messages,
      {{"body", "Hello"}, {"status", "draft"}, {"metadata_json", R"({"to_email":"a@x.y"})"}}));
  const std::string draft = good["message"]["id"];
  for (const std::string& address : kTwoAddresses) {
    SCOPED_TRACE(address);
    const std::string metadata = json{{"to_email", address}}.dump();
    // A draft sends nothing yet, but its recipient is checked when it is saved, just as for a
    // message sent at once.
    for (const char* status : {"draft", "sent"}) {
      SCOPED_TRACE(status);
      auto refused =
          api_.post(messages, {{"body", "Hello"}, {"status", status}, {"metadata_json", metadata}});
      EXPECT_EQ(refused.status, 400u) << refused.body;
      EXPECT_EQ(error_of(refused).rfind(std::string(kRefusal) + address, 0), 0u) << refused.body;
    }
    // The edit asks for the bad address and for sending in one call; refusing it must leave both
    // the draft's metadata and its status alone.
    auto edited = api_.put("/api/connect/messages/" + draft,
                           {{"status", "sent"}, {"metadata_json", metadata}});
    EXPECT_EQ(edited.status, 400u) << edited.body;
    EXPECT_EQ(error_of(edited).rfind(std::string(kRefusal) + address, 0), 0u) << edited.body;
  }
  // Nine refusals, three for each address, and the provider was not contacted once: the check
  // comes before delivery.
  EXPECT_EQ(hits_.load(), 0);
  const json listed = json_of(api_.get(messages));
  // Six refused posts added no row, so the first draft is still the only message.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "draft");
  EXPECT_EQ(json::parse(listed[0]["metadata_json"].get<std::string>())["to_email"], "a@x.y");

  // The one address goes out.
  EXPECT_EQ(api_.put("/api/connect/messages/" + draft, {{"status", "sent"}}).status, 200u);
  // The last update names no recipient, so the one request that went out relied on the metadata
  // stored with the draft.
  EXPECT_EQ(hits_.load(), 1);
}

}  // namespace
}  // namespace varmello::daemon::testing
