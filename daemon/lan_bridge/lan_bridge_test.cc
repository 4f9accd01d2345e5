// The LAN bridge: its settings file, the route classification, the session cookie, the login
// limits, and the real listener on loopback in front of a real service (PIN login, sessions of
// its own, allow-listed forwarding, the settings refused through the bridge).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/lan_bridge/lan_bridge_forward.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"
#include "daemon/lan_bridge/lan_bridge_listener.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"

namespace varmello::daemon {
namespace {

using json = nlohmann::json;
using varmello::base::testing::TempDir;

TEST(LanBridgeConfigTest, FileRules) {
  TempDir dir;
  EXPECT_FALSE(load_config(dir.path()).enabled);
  EXPECT_EQ(load_config(dir.path()).port, kDefaultLanBridgePort);
  EXPECT_TRUE(is_six_digit_pin(load_config(dir.path()).pin));
  const std::pair<std::string, LanBridgeConfig> cases[] = {
      {R"({"enabled":true,"port":0,"pin":"012345"})", {true, kDefaultLanBridgePort, "012345"}},
      {R"({"enabled":true,"port":5000,"pin":"123456","x":1})", {true, 5000, "123456"}},
      {R"({"enabled":true,"port":5000})", {false, kDefaultLanBridgePort, ""}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(base::write_file(dir.path() / kLanBridgeFileName, text));
    LanBridgeConfig read = load_config(dir.path());
    EXPECT_EQ(read.enabled, expected.enabled);
    EXPECT_EQ(read.port, expected.port);
    if (!expected.pin.empty()) {
      EXPECT_EQ(read.pin, expected.pin);
    }
    EXPECT_TRUE(is_six_digit_pin(read.pin));
  }
  for (const char* pin : {" 123456", "12345", "1234567", "12a456"}) {
    ASSERT_TRUE(base::write_file(dir.path() / kLanBridgeFileName,
                                 json{{"enabled", true}, {"port", 6000}, {"pin", pin}}.dump()));
    EXPECT_NE(load_config(dir.path()).pin, pin);
  }
  save_config(dir.path(), {true, 7000, "654321"});
  EXPECT_EQ(load_config(dir.path()), (LanBridgeConfig{true, 7000, "654321"}));
  EXPECT_EQ(std::filesystem::status(dir.path() / kLanBridgeFileName).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LanBridgeConfigTest, PinsAndComparison) {
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(is_six_digit_pin(generate_six_digit_pin()));
  EXPECT_TRUE(secret_text_matches(" 123456 ", "123456"));
  EXPECT_FALSE(secret_text_matches("123457", "123456"));
  EXPECT_FALSE(secret_text_matches("12345", "123456"));
  EXPECT_FALSE(secret_text_matches("", ""));
  for (const auto& url : collect_lan_urls(47835)) {
    EXPECT_TRUE(url.starts_with("http://")) << url;
    EXPECT_TRUE(url.ends_with(":47835")) << url;
  }
}

TEST(LanBridgeRouteTest, OnlyTheThinClientRoutesPassAndTheSettingsNeverDo) {
  const std::tuple<std::string, std::string, BridgeRoute> cases[] = {
      {"GET", "/api/vfs/list", BridgeRoute::forward},
      {"GET", "/api/vfs/raw", BridgeRoute::forward},
      {"GET", "/api/notes", BridgeRoute::forward},
      {"GET", "/api/talk/channels", BridgeRoute::forward},
      {"GET", "/api/talk/channels/chn_1/messages", BridgeRoute::forward},
      {"POST", "/api/talk/channels/chn_1/messages", BridgeRoute::forward},
      {"GET", "/api/talk/attachments/att_1", BridgeRoute::forward},
      {"GET", "/api/%76fs/list", BridgeRoute::forward},
      {"POST", "/api/vfs/list", BridgeRoute::refused},
      {"DELETE", "/api/talk/channels/chn_1/messages", BridgeRoute::refused},
      {"GET", "/api/talk/channels//messages", BridgeRoute::refused},
      {"GET", "/api/talk/channels/a%2fb/messages", BridgeRoute::refused},
      {"GET", "/api/vfs/list/", BridgeRoute::refused},
      {"GET", "/api/vault/secrets", BridgeRoute::refused},
      {"POST", "/api/files/write", BridgeRoute::refused},
      {"GET", "/api/notes/../vault/secrets", BridgeRoute::refused},
      {"GET", "/api/notes/%2e%2e/vault/secrets", BridgeRoute::refused},
      {"GET", "/api/talk\\channels", BridgeRoute::refused},
      {"PUT", "/api/system/lan-bridge", BridgeRoute::settings},
      {"GET", "/api/system/lan-bridge", BridgeRoute::settings},
      {"PUT", "/api/system/lan-bridge/", BridgeRoute::settings},
      {"PUT", "/API/System/LAN-Bridge", BridgeRoute::settings},
      {"PUT", "/api/system/lan%2Dbridge", BridgeRoute::settings},
      {"PUT", "/api/%73ystem/lan-bridge", BridgeRoute::settings},
      {"PUT", "/api/vfs/../system/lan-bridge", BridgeRoute::settings},
      {"PUT", "/api/./system/lan-bridge", BridgeRoute::settings},
      {"PUT", "//api/system/lan-bridge", BridgeRoute::settings},
      {"POST", "/api/system/lan-bridge-extra", BridgeRoute::settings},
  };
  for (const auto& [method, path, expected] : cases) {
    SCOPED_TRACE(method + " " + path);
    EXPECT_EQ(classify_bridge_route(method, path), expected);
  }
}

TEST(LanBridgeGateTest, SessionTokensFromHeaderAndCookie) {
  using Tokens = std::vector<std::string>;
  const std::pair<http::Headers, Tokens> cases[] = {
      {{{"cookie", "a=1;  qv_bridge_session = tok ; b=2"}}, Tokens{"tok"}},
      {{{"cookie", "QV_BRIDGE_SESSION=tok"}}, Tokens{}},
      {{{"cookie", "qv_bridge_session=tok=more"}}, Tokens{"tok=more"}},
      {{{"x-varmello-token", " tok "}}, Tokens{"tok"}},
      {{{"cookie", "qv_bridge_session=t\xc3\xa9"}}, Tokens{}},
      {{{"cookie", "novalue; qv_bridge_session"}}, Tokens{}},
  };
  for (const auto& [headers, tokens] : cases) {
    EXPECT_EQ(offered_session_tokens(headers), tokens);
  }
}

TEST(LanBridgeRuntimeTest, LockoutGrowsAndSessionsEndOnReconfigure) {
  LanBridgeRuntime runtime;
  auto now = LanBridgeRuntime::Clock::now();
  for (int i = 1; i < kAttemptsPerWindow; ++i) {
    EXPECT_EQ(runtime.record_failure("10.0.0.5", now), std::chrono::seconds(0));
  }
  EXPECT_EQ(runtime.record_failure("10.0.0.5", now), std::chrono::minutes(1));
  EXPECT_GT(runtime.lockout_left("10.0.0.5", now), std::chrono::seconds(59));
  EXPECT_EQ(runtime.lockout_left("10.0.0.6", now), std::chrono::seconds(0));
  now += std::chrono::minutes(2);
  EXPECT_EQ(runtime.lockout_left("10.0.0.5", now), std::chrono::seconds(0));
  for (int i = 1; i < kAttemptsPerWindow; ++i) (void)runtime.record_failure("10.0.0.5", now);
  EXPECT_EQ(runtime.record_failure("10.0.0.5", now), std::chrono::minutes(2));

  const std::string session = runtime.open_session(now);
  EXPECT_EQ(session.size(), 64u);
  EXPECT_TRUE(runtime.session_valid(session, now));
  EXPECT_FALSE(runtime.session_valid(session, now + kSessionLifetime));
  (void)runtime.reconfigure("111111", 5000, false);
  EXPECT_TRUE(runtime.session_valid(session, now));
  (void)runtime.reconfigure("222222", 5000, true);
  EXPECT_FALSE(runtime.session_valid(session, now));
}

TEST(LanBridgeStatusTest, WithoutASettingsFileTheStatusShowsTheDefaultsAndAFreshPin) {
  TempDir config;
  testing::RouteHarness api(config.path());
  auto first = json::parse(api.get("/api/system/lan-bridge").body);
  EXPECT_EQ(first["enabled"], false);
  EXPECT_EQ(first["running"], false);
  EXPECT_EQ(first["port"], kDefaultLanBridgePort);
  EXPECT_EQ(first["note"], kLanBridgeNote);
  EXPECT_TRUE(is_six_digit_pin(first["pin"].get<std::string>()));
  EXPECT_FALSE(first["urls"].empty());
  // Not stored: each read draws again, and no login accepts a drawn PIN before a settings
  // change puts one in force.
  EXPECT_FALSE(std::filesystem::exists(config.path() / "vault" / kLanBridgeFileName));
  // A port below 1024 is ignored; with the bridge off nothing listens.
  auto low = api.put("/api/system/lan-bridge", {{"port", 80}, {"enabled", false}});
  EXPECT_EQ(low.status, 200u);
  EXPECT_EQ(json::parse(low.body)["port"], kDefaultLanBridgePort);
  EXPECT_EQ(json::parse(low.body)["running"], false);
}

// The real service and its bridge on loopback.
class LanBridgeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.started()) << service_.start_error();
    ASSERT_TRUE(base::write_file(files_.path() / "hello.txt", "hello"));
  }
  testing::HttpReply api(const std::string& method, const std::string& target,
                         const json& body = nullptr) {
    std::map<std::string, std::string> headers = {{"x-varmello-token", service_.token()}};
    if (!body.is_null()) headers["content-type"] = "application/json";
    return testing::http_request(service_.port(), method, target, headers,
                                 body.is_null() ? "" : body.dump());
  }
  // Turns the bridge on at a free port; returns its status.
  json start_bridge() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 30; ++attempt) {
      const int port = 20000 + static_cast<int>(random() % 40000);
      auto reply = api("PUT", "/api/system/lan-bridge", {{"enabled", true}, {"port", port}});
      if (reply.status == 200) return json::parse(reply.body);
    }
    ADD_FAILURE() << "no free port for the bridge";
    return json::object();
  }
  testing::HttpReply bridge(const std::string& method, const std::string& target,
                            std::map<std::string, std::string> headers = {},
                            const std::string& body = "") {
    return testing::http_request(bridge_port_, method, target, headers, body);
  }
  testing::HttpReply login(const std::string& pin) {
    return bridge("POST", "/api/lan-bridge/auth", {{"content-type", "application/json"}},
                  json{{"pin", pin}}.dump());
  }
  static std::string cookie_of(const testing::HttpReply& reply) {
    auto found = reply.headers.find("set-cookie");
    if (found == reply.headers.end()) return "";
    return found->second.substr(0, found->second.find(';'));
  }

  TempDir config_;
  TempDir files_;
  testing::InProcessService service_{config_.path()};
  std::uint16_t bridge_port_ = 0;
};

TEST_F(LanBridgeServiceTest, PinLoginOpensItsOwnSessionAndOnlyThinClientRoutesPass) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const std::string pin = status["pin"];

  auto page = bridge("GET", "/");
  EXPECT_EQ(page.status, 200u);
  EXPECT_NE(page.body.find("6 jegyű PIN"), std::string::npos);
  EXPECT_EQ(bridge("GET", "/api/vfs/list").status, 401u);
  EXPECT_EQ(bridge("GET", "/api/lan-bridge/auth").status, 405u);
  EXPECT_EQ(bridge("POST", "/").status, 405u);

  auto wrong = login(pin == "000000" ? "111111" : "000000");
  EXPECT_EQ(wrong.status, 401u);
  EXPECT_EQ(json::parse(wrong.body)["error"], kWrongPinText);

  auto right = login(" " + pin + " ");
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  const std::string session = json::parse(right.body)["token"];
  EXPECT_NE(session, service_.token()) << "the API token never leaves the host";
  EXPECT_EQ(cookie, "qv_bridge_session=" + session);
  EXPECT_NE(right.headers["set-cookie"].find("HttpOnly"), std::string::npos);

  auto thin = bridge("GET", "/", {{"cookie", cookie}});
  EXPECT_NE(thin.body.find("Enterprise LAN Thin-Client"), std::string::npos);
  auto listing = bridge("GET", "/api/vfs/list?uri=" + files_.path().string(), {{"cookie", cookie}});
  ASSERT_EQ(listing.status, 200u) << listing.body;
  EXPECT_NE(listing.body.find("hello.txt"), std::string::npos);
  EXPECT_EQ(listing.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(listing.headers.count("set-cookie"), 0u);
  // The API token itself opens nothing on the bridge.
  EXPECT_EQ(bridge("GET", "/api/vfs/list", {{"x-varmello-token", service_.token()}}).status, 401u);

  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"PUT", "/api/system/lan-bridge"},
           {"GET", "/api/system/lan-bridge"},
           {"PUT", "/api/system/lan-bridge/"},
           {"PUT", "/api/system/lan%2Dbridge"},
           {"PUT", "/API/SYSTEM/LAN-BRIDGE"},
           {"PUT", "/api/vfs/../system/lan-bridge"},
       }) {
    SCOPED_TRACE(method + " " + target);
    auto refused =
        bridge(method, target, {{"cookie", cookie}, {"content-type", "application/json"}},
               R"({"enabled":false})");
    EXPECT_EQ(refused.status, 403u) << refused.body;
  }
  EXPECT_EQ(bridge("GET", "/api/vault/status", {{"cookie", cookie}}).status, 403u);
  EXPECT_EQ(json::parse(api("GET", "/api/system/lan-bridge").body)["running"], true);

  // A new PIN ends every session and the old PIN at once.
  auto rotated =
      api("PUT", "/api/system/lan-bridge", {{"rotate_pin", true}, {"port", bridge_port_}});
  ASSERT_EQ(rotated.status, 200u) << rotated.body;
  EXPECT_EQ(bridge("GET", "/api/vfs/list", {{"cookie", cookie}}).status, 401u);
  const std::string new_pin = json::parse(rotated.body)["pin"];
  if (new_pin != pin) {
    EXPECT_EQ(login(pin).status, 401u);
  }
  EXPECT_EQ(login(new_pin).status, 200u);
}

// The thin client opens files of the host in a tab of its own: one a browser would run as a page
// (an SVG with a script) comes sandboxed, so it cannot use the session to read the host's files.
TEST_F(LanBridgeServiceTest, HostFilesABrowserWouldRunAreSandboxedThroughTheBridge) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  auto right = login(status["pin"]);
  ASSERT_EQ(right.status, 200u) << right.body;
  const std::string cookie = cookie_of(right);
  ASSERT_TRUE(base::write_file(files_.path() / "drawing.svg",
                               "<svg xmlns='http://www.w3.org/2000/svg'><script>fetch('/api/vfs/"
                               "list')</script></svg>"));
  const std::pair<std::string, bool> cases[] = {{"drawing.svg", true}, {"hello.txt", false}};
  for (const auto& [name, sandboxed] : cases) {
    SCOPED_TRACE(name);
    auto raw =
        bridge("GET", "/api/vfs/raw?uri=" + (files_.path() / name).string(), {{"cookie", cookie}});
    ASSERT_EQ(raw.status, 200u) << raw.body;
    EXPECT_EQ(raw.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(raw.headers.count("content-security-policy"), sandboxed ? 1u : 0u);
    if (sandboxed) {
      EXPECT_EQ(raw.headers["content-type"], "image/svg+xml");
      EXPECT_EQ(raw.headers["content-security-policy"], "sandbox");
    }
  }
}

TEST_F(LanBridgeServiceTest, RepeatedWrongPinsLockTheClientOut) {
  json status = start_bridge();
  ASSERT_EQ(status["running"], true) << status;
  bridge_port_ = status["port"];
  const std::string pin = status["pin"];
  const std::string wrong = pin == "000000" ? "111111" : "000000";
  for (int i = 0; i < kAttemptsPerWindow; ++i) EXPECT_EQ(login(wrong).status, 401u);
  auto locked = login(pin);
  EXPECT_EQ(locked.status, 429u) << "even the right PIN waits out the lock-out";
  EXPECT_EQ(json::parse(locked.body)["error"], kTooManyAttemptsText);
  EXPECT_EQ(locked.headers["retry-after"], "60");

  auto off = api("PUT", "/api/system/lan-bridge", {{"enabled", false}});
  ASSERT_EQ(off.status, 200u);
  EXPECT_EQ(json::parse(off.body)["running"], false);
  EXPECT_EQ(json::parse(off.body)["enabled"], false);
}

}  // namespace
}  // namespace varmello::daemon
