// Remote access between two quendrial-service programs on loopback, each on an X server of its
// own (A 1024x768, B 800x600) and with a sync key of its own: B joins A's share code only after
// A approves, and then sees A's displays (not its own), receives a frame of A's screen, and its
// click, key and clipboard push arrive on A's display.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/eventually_test_support.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "testing/child_process.h"
#include "testing/xvfb.h"

namespace varmello::daemon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::accept_terms;
using testing::call;
using testing::http_request;
using testing::introduce;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

// The width and height in a JPEG's first start-of-frame marker; (0, 0) when there is none.
std::pair<int, int> jpeg_size(const std::string& bytes) {
  for (std::size_t at = 2; at + 9 < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return {0, 0};
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      return {(byte(at + 7) << 8) | byte(at + 8), (byte(at + 5) << 8) | byte(at + 6)};
    }
    at += 2 + length;
  }
  return {0, 0};
}

class RemoteTwoServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!screen_a_.failure().empty()) GTEST_SKIP() << screen_a_.failure();
    if (!screen_b_.failure().empty()) GTEST_SKIP() << screen_b_.failure();
  }
  std::map<std::string, std::string> environment(const std::string& name,
                                                 const std::string& display,
                                                 const std::string& key) {
    return {{"HOME", (dir_.path() / name / "home").string()},
            {"VARMELLO_CONFIG_DIR", (dir_.path() / name / "sync-settings").string()},
            {"VARMELLO_SYNC_DIR", (dir_.path() / name / "sync-folder").string()},
            {"VARMELLO_KEY", key},
            {"VARMELLO_DEVICE_NAME", name},
            {"HOSTNAME", name},
            {"DISPLAY", display},
            {"VARMELLO_NETWORK_MODE", "local_only"},
            {"QUENDRIAL_CONFIG_DIR", ""}};
  }
  std::unique_ptr<ServiceProcess> start(const std::string& name, const std::string& display,
                                        const std::string& key) {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (dir_.path() / name / "config").string(), "--bind",
                                 "127.0.0.1:0", "--isolated", "--sync"},
        dir_.path() / (name + "-stderr.txt"), environment(name, display, key));
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    accept_terms(*service);
    return service;
  }
  // Reads the X client's output until a line holds `text`; false when it does not come.
  static bool saw(varmello::testing::ChildProcess& client, const std::string& text,
                  std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = client.read_line(1s);
      if (!line) continue;
      seen += *line + "\n";
      if (line->find(text) != std::string::npos) return true;
    }
    return false;
  }

  varmello::testing::Xvfb screen_a_{{.geometry = "1024x768x24"}};
  varmello::testing::Xvfb screen_b_{{.geometry = "800x600x24"}};
  TempDir dir_;
};

TEST_F(RemoteTwoServicesTest, BJoinsAsCodeAndDrivesAsScreen) {
  // An X client on A's screen that reports the pointer and keys it receives.
  varmello::testing::ChildProcess xev({"xev", "-display", screen_a_.display(), "-geometry",
                                       "800x600+0+0", "-event", "button", "-event", "keyboard"});
  auto a = start("alpha", screen_a_.display(), "VL-2f4b-9c1d-7e3a-5b60");
  auto b = start("beta", screen_b_.display(), "VL-8e71-03aa-c4d2-19f5");
  introduce(*b, *a);

  json share = call(*a, "POST", "/api/remote/share-code/create", json{{"allow_control", true}});
  const std::string code = share["code"];
  const std::string a_node = call(*a, "GET", "/api/network/mesh")["local_node_id"];
  ASSERT_EQ(share["node_id"], a_node);

  // The plain 12-digit code, typed with dashes: refused until A approves.
  const std::string typed = code.substr(0, 4) + "-" + code.substr(4, 4) + "-" + code.substr(8);
  auto early = send(*b, "POST", "/api/remote/share-code/join", json{{"code", typed}});
  EXPECT_EQ(early.status, 404u) << early.body;
  call(*a, "POST", "/api/remote/share-code/" + code + "/approve", json{{"approve", true}});
  json joined =
      call(*b, "POST", "/api/remote/share-code/join", json{{"code", typed}, {"viewer_name", "B"}});
  ASSERT_EQ(joined["mode"], "quic_p2p") << joined.dump();
  EXPECT_EQ(joined["peer_node_id"], a_node);
  EXPECT_EQ(joined["room_id"], "remote-p2p-" + a_node.substr(0, 12));
  EXPECT_EQ(joined["session"]["host_name"], "alpha");
  EXPECT_EQ(joined["session"]["allow_control"], true);
  // A's displays, not B's own 800x600 screen.
  ASSERT_EQ(joined["displays"].size(), 1u) << joined.dump();
  EXPECT_EQ(joined["displays"][0]["width"], 1024);
  EXPECT_EQ(joined["displays"][0]["height"], 768);
  EXPECT_EQ(joined["session"]["display_count"], 1);

  const std::string target = "?peer=" + a_node + "&code=" + code;
  json listed = call(*b, "GET", "/api/remote/displays" + target);
  ASSERT_EQ(listed["displays"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["displays"][0]["width"], 1024);
  EXPECT_EQ(listed["device_name"], "alpha");

  auto frame = send(*b, "GET", "/api/remote/screen/frame" + target + "&max_width=1024");
  ASSERT_EQ(frame.status, 200u) << frame.body;
  EXPECT_EQ(frame.headers["content-type"], "image/jpeg");
  ASSERT_GE(frame.body.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(frame.body[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(frame.body[1]), 0xD8);
  EXPECT_EQ(jpeg_size(frame.body), std::make_pair(1024, 768));

  // A click at the middle of A's screen lands in the client there, at A's coordinates.
  std::string seen;
  json click{
      {"peer", a_node}, {"code", code}, {"action", "click"}, {"x_pct", 50.0}, {"y_pct", 50.0}};
  EXPECT_EQ(call(*b, "POST", "/api/remote/screen/input", click)["ok"], true);
  ASSERT_TRUE(saw(xev, "ButtonPress", seen)) << seen;
  EXPECT_TRUE(saw(xev, "root:(512,384)", seen)) << seen;
  json key{{"peer", a_node}, {"code", code},  {"action", "key"},
           {"key", "a"},     {"x_pct", 50.0}, {"y_pct", 50.0}};
  EXPECT_EQ(call(*b, "POST", "/api/remote/screen/input", key)["ok"], true);
  EXPECT_TRUE(saw(xev, "KeyPress", seen)) << seen;

  // Clipboard text pushed from B is on A's X clipboard.
  call(*b, "POST", "/api/remote/clipboard/push",
       json{{"peer", a_node}, {"code", code}, {"text", "from beta"}});
  std::string pasted;
  EXPECT_TRUE(varmello::base::testing::eventually(
      [&] {
        // xclip prints the text without a line end; the echo ends the line.
        varmello::testing::ChildProcess xclip(
            {"sh", "-c",
             "xclip -display " + screen_a_.display() + " -selection clipboard -o; echo"});
        pasted = xclip.read_line(10s).value_or("");
        return pasted == "from beta";
      },
      30s))
      << pasted;

  // Ended on A: B is refused.
  call(*a, "POST", "/api/remote/share-code/" + code + "/end", json::object());
  EXPECT_EQ(send(*b, "GET", "/api/remote/displays" + target).status, 502u);
}

}  // namespace
}  // namespace varmello::daemon
