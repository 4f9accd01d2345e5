// The LAN bridge on a real network: the service runs in one network namespace of the test's own
// and listens for the bridge on its veth address; chromium runs in the other namespace, on the
// far side of the pair, and walks the PIN page, the thin client and the refused settings.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/service_test_support.h"
#include "testing/network_namespace.h"
#include "testing/network_namespace_pair.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;
using varmello::base::testing::TempDir;

constexpr const char* kServiceAddress = "10.77.44.1";
constexpr int kBridgePort = 47835;

TEST(LanBridgeNamespaceTest, ChromiumAcrossAVethPairUsesTheThinClient) {
  if (auto reason = varmello::testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  const char* chromium = std::getenv("QUENDRIAL_CHROMIUM");
  if (!std::filesystem::exists(chromium ? chromium : "/usr/bin/chromium")) {
    GTEST_SKIP() << "no chromium";
  }
  auto node = base::find_program("node");
  auto ip = base::find_program("ip");
  if (!node || !ip) GTEST_SKIP() << "node or ip missing";
  auto pair = varmello::testing::NetworkNamespacePair::create(std::string(kServiceAddress) + "/24",
                                                              "10.77.44.2/24");
  ASSERT_TRUE(pair) << pair.error();

  TempDir dir;
  // The bridge serves the files of the commander's locations: the folder is in the service's home.
  const auto home = dir.path() / "home";
  const auto files = home / "shared";
  std::filesystem::create_directories(files);
  ASSERT_TRUE(base::write_file(files / "hello.txt", "hello"));
  testing::ServiceProcess service(
      *ip,
      {"netns", "exec", (*pair)->a().name(), testing::service_program().string(), "--config-dir",
       (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--token", "bridge-test-token",
       "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", home.string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  // Turn the bridge on through the service's own API, from inside its namespace.
  testing::HttpReply started;
  ASSERT_TRUE((*pair)->a().run([&] {
    started = testing::http_request(
        service.port(), "PUT", "/api/system/lan-bridge",
        {{"x-varmello-token", "bridge-test-token"}, {"content-type", "application/json"}},
        json{{"enabled", true}, {"port", kBridgePort}}.dump());
  }));
  ASSERT_EQ(started.status, 200u) << started.body;
  const json status = json::parse(started.body);
  ASSERT_EQ(status["running"], true);
  const std::string url =
      "http://" + std::string(kServiceAddress) + ":" + std::to_string(kBridgePort);
  EXPECT_NE(std::find(status["urls"].begin(), status["urls"].end(), url), status["urls"].end())
      << status["urls"];
  const std::string pin = status["pin"];

  auto walk = base::run_process(
      {.program = ip->string(),
       .args = {"netns", "exec", (*pair)->b().name(), node->string(), LAN_BRIDGE_BROWSER_SCRIPT,
                WEB_SOURCE_DIR, url, pin, pin == "000000" ? "111111" : "000000", files.string()},
       .timeout = std::chrono::seconds(180)});
  ASSERT_TRUE(walk) << walk.error();
  ASSERT_TRUE(walk->success()) << walk->stdout_text << walk->stderr_text;
  const json result = json::parse(walk->stdout_text, nullptr, false);
  ASSERT_TRUE(result.is_object()) << walk->stdout_text << walk->stderr_text;
  ASSERT_FALSE(result.contains("failure")) << result["failure"];
  EXPECT_EQ(result["pinPage"], true);
  EXPECT_EQ(result["wrongPinError"], "Hibás 6 jegyű PIN kód");
  EXPECT_EQ(result["wrongPinErrorEnglish"], "Wrong 6-digit PIN");
  // A message from the thin client carries the language of the page it was written on.
  EXPECT_EQ(result["sentMessage"], json({{"sender", "LAN Web-Kliens"}, {"lang", "en"}}))
      << result["sentMessage"];
  EXPECT_EQ(result["thinClientTitle"], "Quendrial Zozuz — Enterprise LAN Thin-Client");
  EXPECT_NE(result["listing"].get<std::string>().find("hello.txt"), std::string::npos);
  // Chat passes the bridge: the message sent from the other side is in the general room.
  EXPECT_EQ(result["chatChannels"], 200);
  EXPECT_EQ(result["chatSend"], 200);
  // Of a message's attachments only the service's own download path of each becomes a link.
  EXPECT_EQ(result["attachmentLinks"],
            json::parse(R"([["/api/talk/attachments/own_1", " [own.txt]"]])"))
      << result["attachmentLinks"];
  for (const auto& [form, code] : result["settings"].items()) {
    EXPECT_EQ(code, 403) << form;
  }
  EXPECT_EQ(result["settings"].size(), 8u);
  EXPECT_EQ(result["otherRoute"], 403);

  // The bridge is still on: nothing through it changed the settings.
  testing::HttpReply after;
  ASSERT_TRUE((*pair)->a().run([&] {
    after = testing::http_request(service.port(), "GET", "/api/system/lan-bridge",
                                  {{"x-varmello-token", "bridge-test-token"}});
  }));
  EXPECT_EQ(json::parse(after.body)["running"], true);
  EXPECT_EQ(json::parse(after.body)["enabled"], true);
  testing::HttpReply messages;
  ASSERT_TRUE((*pair)->a().run([&] {
    messages =
        testing::http_request(service.port(), "GET", "/api/talk/channels/chn_general/messages",
                              {{"x-varmello-token", "bridge-test-token"}});
  }));
  EXPECT_NE(messages.body.find("LAN Web-Kliens"), std::string::npos) << messages.body;
}

}  // namespace
}  // namespace varmello::daemon
