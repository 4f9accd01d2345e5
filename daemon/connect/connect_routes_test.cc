// The connector channel and message routes through the service's route table on a temporary
// configuration, with a loopback endpoint standing for the provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;

class ConnectRoutesTest : public ::testing::Test {
 protected:
  int hits() { return hits_.load(); }

  std::atomic<int> hits_ = 0;
  varmello::testing::LoopbackServer endpoint_{
      [this](http::Request&) -> boost::asio::awaitable<http::Response> {
        ++hits_;
        co_return http::json_text_response("{}");
      }};
  TempDir config_;
  RouteHarness api_{config_.path()};
};

TEST_F(ConnectRoutesTest, ChannelSaveKeepsTheSecretOutOfTheTable) {
  auto blank = api_.post("/api/connect/channels", {{"name", " "}, {"provider", "webhook"}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Channel name cannot be empty");

  auto created = json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                             {"provider", "webhook"},
                                                             {"auth_mode", "bearer"},
                                                             {"secret_value", " s3cret "},
                                                             {"config_json", "{}"}}));
  ASSERT_EQ(created["ok"], true) << created;
  EXPECT_EQ(created["secret_saved_to_vault"], true);
  EXPECT_EQ(created["secret_storage"], "device_sealed");  // the vault is locked in the test
  const nlohmann::json channel = created["channel"];
  EXPECT_EQ(channel["has_secret"], true);
  EXPECT_EQ(channel["status"], "configured");
  EXPECT_EQ(nlohmann::json::parse(channel["config_json"].get<std::string>())["secret_storage"],
            "device_sealed");
  EXPECT_EQ(created.dump().find("s3cret"), std::string::npos);

  // An edit without the runtime keys keeps them and the credential.
  const std::string id = channel["id"];
  auto edited = json_of(api_.put("/api/connect/channels/" + id,
                                 {{"name", "Hook 2"},
                                  {"provider", "webhook"},
                                  {"config_json", R"({"payload_format":"slack_compat"})"}}));
  EXPECT_EQ(edited["channel"]["has_secret"], true);
  auto config = nlohmann::json::parse(edited["channel"]["config_json"].get<std::string>());
  EXPECT_EQ(config["secret_storage"], "device_sealed");
  EXPECT_EQ(config["payload_format"], "slack_compat");
  EXPECT_EQ(json_of(api_.get("/api/connect/channels")).size(), 1u);

  EXPECT_EQ(json_of(api_.del("/api/connect/channels/" + id))["ok"], true);
  EXPECT_EQ(json_of(api_.del("/api/connect/channels/" + id))["ok"], false);
}

TEST_F(ConnectRoutesTest, DraftIsApprovedAndSentOnce) {
  auto created =
      json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                  {"provider", "webhook"},
                                                  {"auth_mode", "none"},
                                                  {"endpoint_url", endpoint_.url("/in")}}));
  const std::string channel = created["channel"]["id"];
  auto draft = json_of(api_.post("/api/connect/channels/" + channel + "/messages",
                                 {{"body", "Hello"}, {"status", "draft"}}));
  ASSERT_EQ(draft["message"]["status"], "draft") << draft;
  EXPECT_EQ(hits(), 0);
  const std::string id = draft["message"]["id"];

  // Several approvals at once: one send. An approval that found the draft claimed is told so
  // (409); one that came after the send only edits the sent message.
  std::vector<unsigned> statuses(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < statuses.size(); ++k) {
    threads.emplace_back([&, k] {
      statuses[k] = api_.put("/api/connect/messages/" + id, {{"status", "sent"}}).status;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200u), 1);
  for (unsigned status : statuses) EXPECT_TRUE(status == 200u || status == 409u) << status;
  EXPECT_EQ(hits(), 1);
  auto listed = json_of(api_.get("/api/connect/channels/" + channel + "/messages?limit=0"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "sent");
  EXPECT_EQ(nlohmann::json::parse(listed[0]["metadata_json"].get<std::string>())["delivered"],
            true);

  EXPECT_EQ(api_.post("/api/connect/channels/nope/messages", {{"body", "x"}}).status, 404u);
  EXPECT_EQ(json_of(api_.del("/api/connect/messages/" + id))["ok"], true);
  EXPECT_TRUE(json_of(api_.get("/api/connect/channels/" + channel + "/messages")).empty());
}

TEST_F(ConnectRoutesTest, RoleCheckGuardsChannelActions) {
  auto created = json_of(api_.post("/api/connect/channels", {{"name", "C"}, {"provider", "x"}}));
  const std::string channel = created["channel"]["id"];
  auto unknown = api_.get("/api/connect/channels/" + channel + "/messages?actor_role_id=ghost");
  EXPECT_EQ(unknown.status, 403u);
  // The built-in client role may read but not delete.
  EXPECT_EQ(
      api_.get("/api/connect/channels/" + channel + "/messages?actor_role_id=role_client_view")
          .status,
      200u);
  auto refused = api_.del("/api/connect/messages/m1?actor_role_id=role_client_view");
  EXPECT_EQ(refused.status, 403u);
  EXPECT_NE(error_of(refused).find("channel_delete"), std::string::npos) << error_of(refused);
}

}  // namespace
}  // namespace varmello::daemon::testing
