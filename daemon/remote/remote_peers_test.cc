// Remote access between two real services on loopback: a share code made on A admits B only
// after A approves; B then pushes clipboard text through the peer node, which lands on A's X
// clipboard, and is refused once A ends the share.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/notes/os_clipboard.h"
#include "sync/config/settings.h"
#include "sync/remote/remote_p2p_node.h"
#include "testing/xvfb.h"

namespace varmello::daemon::testing {
namespace {

using json = nlohmann::json;

class RemotePeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.failure().empty()) GTEST_SKIP() << xvfb_.failure();
    for (const char* name : {"HOME", "VARMELLO_CONFIG_DIR", "DISPLAY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("VARMELLO_CONFIG_DIR", (dir_.path() / "sync").c_str(), 1);
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ASSERT_TRUE(sync::ensure_or_auto_init());
    const auto sync_on = [](DaemonConfig& config) {
      config.enable_sync = true;
      config.isolated = true;
    };
    // No background loops: the identity refresher would give B the shared sync key again.
    a_.emplace(dir_.path() / "a", DaemonOptions{.loops = std::vector<BackgroundLoop>{}}, "token-a",
               "127.0.0.1:0", sync_on);
    b_.emplace(dir_.path() / "b", DaemonOptions{.loops = std::vector<BackgroundLoop>{}}, "token-b",
               "127.0.0.1:0", sync_on);
    ASSERT_TRUE(a_->started()) << a_->start_error();
    ASSERT_TRUE(b_->started()) << b_->start_error();
    auto& b_node = *b_->state().remote_p2p;
    b_->run(b_node.update_identity({.sync_key = std::string("VL-OTHER-MACHINE-KEY")}));
    b_node.address_book().upsert(*a_->state().remote_p2p->endpoint_addr(),
                                 sync::AddressTrust::configured);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  static HttpReply call(InProcessService& service, const std::string& method,
                        const std::string& target, const json& body = {}) {
    return http_request(
        service.port(), method, target,
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
        body.is_null() ? std::string() : body.dump());
  }

  varmello::testing::Xvfb xvfb_{{.geometry = "1024x768x24"}};
  base::testing::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::optional<InProcessService> a_;
  std::optional<InProcessService> b_;
};

TEST_F(RemotePeersTest, AShareCodeAdmitsBOnlyAfterAApproves) {
  auto created = call(*a_, "POST", "/api/remote/share-code/create", {{"allow_control", true}});
  ASSERT_EQ(created.status, 200u) << created.body;
  const json share = json::parse(created.body);
  const std::string invite = share["invite_token"];
  const std::string code = share["code"];
  const std::string a_node = a_->state().remote_p2p->node_id();
  ASSERT_EQ(invite.size(), 84u);

  auto early = call(*b_, "POST", "/api/remote/share-code/join", {{"code", invite}});
  EXPECT_EQ(early.status, 404u);
  EXPECT_EQ(json::parse(early.body)["error"], sync::kShareWaitingText);

  ASSERT_EQ(
      call(*a_, "POST", "/api/remote/share-code/" + code + "/approve", {{"approve", true}}).status,
      200u);
  auto joined =
      call(*b_, "POST", "/api/remote/share-code/join", {{"code", invite}, {"viewer_name", "B"}});
  ASSERT_EQ(joined.status, 200u) << joined.body;
  const json join = json::parse(joined.body);
  EXPECT_EQ(join["mode"], "quic_p2p");
  EXPECT_EQ(join["peer_node_id"], a_node);
  EXPECT_EQ(join["session"]["allow_control"], true);
  EXPECT_EQ(join["session"]["code"], code);

  // The invitation's code part may be written with other separators, colons too: the session
  // still names the code that the later calls present.
  std::string digits = code;
  std::erase(digits, '-');
  const std::string colons = " qv-rem:" + a_node + ":" + digits.substr(0, 4) + ":" +
                             digits.substr(4, 4) + ":" + digits.substr(8) + " ";
  auto rejoined = call(*b_, "POST", "/api/remote/share-code/join", {{"code", colons}});
  ASSERT_EQ(rejoined.status, 200u) << rejoined.body;
  EXPECT_EQ(json::parse(rejoined.body)["session"]["code"], code) << rejoined.body;

  const std::string target = "?peer=" + a_node + "&code=" + code;
  auto pushed = call(*b_, "POST", "/api/remote/clipboard/push",
                     {{"peer", a_node}, {"code", code}, {"text", "from B"}});
  EXPECT_EQ(pushed.status, 200u) << pushed.body;
  EXPECT_EQ(a_->run(a_->state().remote_p2p->identity()).clipboard_text, "from B");
  // ... and on A's X clipboard, where any X client reads it.
  // (xclip serves the selection from a child it leaves behind: wait until it does.)
  std::string pasted;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        auto on_display = read_os_clipboard_text();
        pasted = on_display ? on_display->value_or("") : on_display.error().to_string();
        return pasted == "from B";
      },
      std::chrono::seconds(30)))
      << pasted;

  // Ended on A: B is refused.
  call(*a_, "POST", "/api/remote/share-code/" + code + "/end", json::object());
  EXPECT_EQ(call(*b_, "GET", "/api/remote/displays" + target).status, 502u);
}

}  // namespace
}  // namespace varmello::daemon::testing
