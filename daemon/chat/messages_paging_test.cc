// A room's messages from a real quendrial-service over loopback, on a real database: without
// page parameters the route answers the room's oldest 400 as before; with `offset` / `limit`
// it answers a page counted back from the newest message, oldest first, with the room's count,
// so a room of more than 400 messages still opens on its latest ones.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

std::vector<std::string> bodies_of(const json& messages) {
  std::vector<std::string> bodies;
  for (const auto& message : messages) bodies.push_back(message["body"]);
  return bodies;
}

std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> bodies;
  for (int index = from; index < to; ++index) bodies.push_back("Message " + std::to_string(index));
  return bodies;
}

TEST(TalkMessagesPagingTest, PagesARoomBackFromItsNewestMessage) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  const std::string room = "/api/talk/channels/chn_general/messages";
  call(service, "GET", "/api/talk/channels");
  const std::size_t before = call(service, "GET", room).size();
  ASSERT_EQ(before, 0u);
  for (int index = 0; index < 405; ++index) {
    call(service, "POST", room,
         {{"sender", "Member"}, {"kind", "text"}, {"body", "Message " + std::to_string(index)}});
  }

  // The whole answer stays the oldest 400.
  const json whole = call(service, "GET", room);
  ASSERT_TRUE(whole.is_array());
  EXPECT_EQ(bodies_of(whole), numbered(0, 400));

  const json newest = call(service, "GET", room + "?limit=10");
  EXPECT_EQ(newest["total"], 405);
  EXPECT_EQ(newest["offset"], 0);
  EXPECT_EQ(bodies_of(newest["items"]), numbered(395, 405));
  const json older = call(service, "GET", room + "?offset=10&limit=10");
  EXPECT_EQ(bodies_of(older["items"]), numbered(385, 395));
  const json oldest = call(service, "GET", room + "?offset=400&limit=10");
  EXPECT_EQ(bodies_of(oldest["items"]), numbered(0, 5));
  EXPECT_TRUE(call(service, "GET", room + "?offset=18446744073709551615")["items"].empty());
  EXPECT_EQ(call(service, "GET", room + "?limit=2000")["items"].size(), 405u);
  EXPECT_EQ(send(service, "GET", room + "?limit=ten").status, 400u);

  // Another room's page counts only its own messages.
  const json other = call(service, "GET", "/api/talk/channels/chn_unknown/messages?limit=5");
  EXPECT_EQ(other["total"], 0);
  EXPECT_TRUE(other["items"].empty());
}

}  // namespace
}  // namespace varmello::daemon
