// The cloud event sync against a loopback stand-in of the cloud, signed in at the real OpenID
// Connect provider: how much of the cloud's answer is read.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "daemon/account/account_test_support.h"
#include "daemon/esign/esign_routes.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::AccountRoutesTest;

class SyncEventsTest : public AccountRoutesTest {
 protected:
  void SetUp() override {
    AccountRoutesTest::SetUp();
    if (IsSkipped()) return;
    api_.state().cloud_base_url = cloud_.url("");
  }

  // The feed answers this body to every request, and counts them.
  std::shared_ptr<std::string> events_ = std::make_shared<std::string>(R"({"events":[]})");
  std::shared_ptr<std::atomic<int>> asked_ = std::make_shared<std::atomic<int>>(0);
  varmello::testing::LoopbackServer cloud_{
      [events = events_, asked = asked_](http::Request&) -> http::HandlerResult {
        ++*asked;
        co_return http::json_text_response(*events);
      }};
};

// The feed's answer is read up to kSyncEventsAnswerLimit: a longer one, from a damaged or
// hostile cloud, is not held whole in memory but answered as a body that failed to arrive
// whole; an answer at the limit is handed over unchanged.
TEST_F(SyncEventsTest, AnAnswerPastTheLimitIsNotRead) {
  sign_in();
  const auto events_of_size = [](std::uint64_t size) {
    std::string body = R"({"cursor":9,"events":[{"id":"e1"}],"pad":")";
    const std::string end = "\"}";
    body.append(size - body.size() - end.size(), 'x');
    return body + end;
  };

  *events_ = events_of_size(kSyncEventsAnswerLimit);
  const auto fits = api_.call(http::Method::post, "/api/tessorin/sync-events?since=3");
  ASSERT_EQ(fits.status, 200u);
  const json handed = body_of(fits);
  EXPECT_EQ(handed["cursor"], 9);
  EXPECT_EQ(handed["events"], json::parse(R"([{"id":"e1"}])"));
  EXPECT_EQ(handed["pad"].get<std::string>().size(), kSyncEventsAnswerLimit - 44);

  *events_ = events_of_size(kSyncEventsAnswerLimit + 1);
  const auto refused = api_.call(http::Method::post, "/api/tessorin/sync-events?since=3");
  ASSERT_EQ(refused.status, 200u);
  EXPECT_TRUE(body_of(refused) == json({{"events", json::array()}})) << refused.body.substr(0, 200);
  EXPECT_EQ(asked_->load(), 2);
}

}  // namespace
}  // namespace varmello::daemon
