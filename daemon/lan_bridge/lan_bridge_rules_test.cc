// The LAN bridge's rules without a listener: its settings file, the route classification, the
// session cookie, the login limits and the senders of the local network.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/lan_bridge/lan_bridge_forward.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"
#include "daemon/lan_bridge/lan_bridge_runtime.h"
#include "daemon/lan_bridge/lan_bridge_senders.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using varmello::base::testing::TempDir;

// Drives the bridge's functions and its runtime object directly, mostly through tables of inputs
// and expected results. Time is a value handed to the runtime, so minutes of lock-out pass without
// waiting. The order of the steps matters in the settings and runtime tests: the settings test
// starts without a file and then overwrites the same one, and each lock-out step builds on the
// failures recorded before it.
TEST(LanBridgeConfigTest, FileRules) {
  TempDir dir;
  EXPECT_FALSE(load_config(dir.path()).enabled);
  EXPECT_EQ(load_config(dir.path()).port, kDefaultLanBridgePort);
  EXPECT_TRUE(is_six_digit_pin(load_config(dir.path()).pin));
  // A port of 0 falls back to the default while the rest of the file is kept, and an unknown key
  // is ignored. Without a PIN the whole file is dropped: the last row asks for enabled and port
  // 5000 but reads as disabled with the default port. "012345" shows that the PIN is text, since a
  // number would lose its leading zero.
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
    // An empty expected PIN means that no particular value is foreseen; the check below still
    // demands six digits.
    if (!expected.pin.empty()) {
      EXPECT_EQ(read.pin, expected.pin);
    }
    EXPECT_TRUE(is_six_digit_pin(read.pin));
  }
  // A leading space, one digit too few, one too many, and a letter. The file is held to the exact
  // form, whereas a PIN offered at sign-in may have spaces around it, as the comparison test
  // shows.
  for (const char* pin : {" 123456", "12345", "1234567", "12a456"}) {
    ASSERT_TRUE(base::write_file(dir.path() / kLanBridgeFileName,
                                 json{{"enabled", true}, {"port", 6000}, {"pin", pin}}.dump()));
    EXPECT_NE(load_config(dir.path()).pin, pin);
  }
  ASSERT_TRUE(save_config(dir.path(), {true, 7000, "654321"}));
  EXPECT_EQ(load_config(dir.path()), (LanBridgeConfig{true, 7000, "654321"}));
  // Exactly owner read and write, with no bits for group or others, because the file holds the
  // PIN. It already exists from the loop above, so this covers saving over an older file too.
  EXPECT_EQ(std::filesystem::status(dir.path() / kLanBridgeFileName).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LanBridgeConfigTest, PinsAndComparison) {
  // Many draws, because a lost leading zero shows only now and then: if the PINs are drawn evenly,
  // one in ten starts with 0, and 200 draws are all but certain to contain one.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(is_six_digit_pin(generate_six_digit_pin()));
  EXPECT_TRUE(secret_text_matches(" 123456 ", "123456"));
  EXPECT_FALSE(secret_text_matches("123457", "123456"));
  EXPECT_FALSE(secret_text_matches("12345", "123456"));
  // Two empty texts do not match, so a secret that was never set cannot be met by offering
  // nothing.
  EXPECT_FALSE(secret_text_matches("", ""));
  // A machine without a LAN address may give an empty list, and then nothing is checked here.
  for (const auto& url : collect_lan_urls(47835)) {
    EXPECT_TRUE(url.starts_with("http://")) << url;
    EXPECT_TRUE(url.ends_with(":47835")) << url;
  }
}

TEST(LanBridgeRouteTest, OnlyTheThinClientRoutesPassAndTheSettingsNeverDo) {
  // Forwarding takes an exact pair of method and path after percent-decoding: %76 is "v", so
  // /api/%76fs/list passes, while a%2fb puts a slash inside the channel id and is refused, as are
  // an empty id and a trailing slash. The settings route is matched far more loosely: letter case,
  // encoding, dot segments, doubled slashes, a trailing slash and even a longer name still count
  // as settings, for GET as well as PUT.
  const std::tuple<std::string, std::string, BridgeRoute> cases[] = {
      {"GET", "/api/vfs/list", BridgeRoute::forward},
      {"GET", "/api/vfs/raw", BridgeRoute::forward},
      {"GET", "/api/notes", BridgeRoute::forward},
      {"GET", "/api/talk/channels", BridgeRoute::forward},
      {"GET", "/api/talk/channels/chn_1/messages", BridgeRoute::forward},
      {"POST", "/api/talk/channels/chn_1/messages", BridgeRoute::forward},
      {"GET", "/api/talk/attachments/att_1", BridgeRoute::forward},
      {"GET", "/api/%76fs/list", BridgeRoute::forward},
      {"GET", "/api/terms/status", BridgeRoute::forward},
      {"POST", "/api/terms/accept", BridgeRoute::refused},
      {"POST", "/api/terms/status", BridgeRoute::refused},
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
  // Spaces around the cookie's name and value are dropped, but the name must match in letter case.
  // The value runs from the first equals sign to the end, so "tok=more" stays whole. The bytes c3
  // a9 are a non-ASCII letter in UTF-8, and a token with them is not offered at all.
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
  // Starts at 1, so it records one failure fewer than the limit, and none of them may lock the
  // address. The next one reaches the limit and brings the first lock-out of one minute.
  for (int i = 1; i < kAttemptsPerWindow; ++i) {
    EXPECT_EQ(runtime.record_failure("10.0.0.5", now), std::chrono::seconds(0));
  }
  EXPECT_EQ(runtime.record_failure("10.0.0.5", now), std::chrono::minutes(1));
  EXPECT_GT(runtime.lockout_left("10.0.0.5", now), std::chrono::seconds(59));
  EXPECT_EQ(runtime.lockout_left("10.0.0.6", now), std::chrono::seconds(0));
  now += std::chrono::minutes(2);
  EXPECT_EQ(runtime.lockout_left("10.0.0.5", now), std::chrono::seconds(0));
  // After the lock-out has ended it takes a full set of failures to bring the next, but the
  // earlier one is remembered: the wait is now two minutes.
  for (int i = 1; i < kAttemptsPerWindow; ++i) (void)runtime.record_failure("10.0.0.5", now);
  EXPECT_EQ(runtime.record_failure("10.0.0.5", now), std::chrono::minutes(2));

  const std::string session = runtime.open_session(now);
  EXPECT_EQ(session.size(), 64u);
  EXPECT_TRUE(runtime.session_valid(session, now));
  // The lifetime's end is exclusive: at exactly that moment the session is already over.
  EXPECT_FALSE(runtime.session_valid(session, now + kSessionLifetime));
  (void)runtime.reconfigure("111111", 5000, false);
  // The last argument decides, not the PIN: with false the session outlives the new settings, with
  // true it ends.
  EXPECT_TRUE(runtime.session_valid(session, now));
  (void)runtime.reconfigure("222222", 5000, true);
  EXPECT_FALSE(runtime.session_valid(session, now));
}

// One LAN host can speak from many addresses: failures from all of them count toward the
// bridge's budget, and once it is spent every address waits, even one that never failed.
TEST(LanBridgeRuntimeTest, FailuresFromManyAddressesLockOutTheWholeBridgeForAWhile) {
  LanBridgeRuntime runtime;
  auto now = LanBridgeRuntime::Clock::now();
  auto address = [](int n) { return "10.0.0." + std::to_string(n); };
  // Fewer than the per-address limit from each address, so no address locks itself out.
  for (int i = 0; i + 1 < kBridgeAttemptsPerWindow; ++i) {
    EXPECT_EQ(runtime.record_failure(address(i % 10), now), std::chrono::seconds(0)) << i;
    // Ten addresses fail once each, then two minutes pass, which spreads each address's failures
    // over time.
    if (i % 10 == 9) now += std::chrono::minutes(2);
  }
  EXPECT_EQ(runtime.lockout_left(address(50), now), std::chrono::seconds(0));
  // This address fails for the first time, yet its failure is the one that uses up the bridge's
  // budget, so it gets the bridge's lock-out and not one of its own.
  EXPECT_EQ(runtime.record_failure(address(11), now), kBridgeLockout);
  for (int n : {1, 11, 50}) EXPECT_EQ(runtime.lockout_left(address(n), now), kBridgeLockout);

  // The lock-out ends by itself; the next one lasts twice as long.
  now += kBridgeLockout;
  EXPECT_EQ(runtime.lockout_left(address(50), now), std::chrono::seconds(0));
  for (int i = 0; i + 1 < kBridgeAttemptsPerWindow; ++i) {
    (void)runtime.record_failure(address(i % 10 + 60), now + std::chrono::seconds(i));
  }
  EXPECT_EQ(runtime.record_failure(address(70), now + std::chrono::seconds(30)),
            2 * kBridgeLockout);
  // The second lock-out began at 30 seconds and lasts twice kBridgeLockout, so after one
  // kBridgeLockout there is still one more, plus 30 seconds, to go.
  EXPECT_GT(runtime.lockout_left(address(80), now + kBridgeLockout), std::chrono::seconds(0));

  // Failures older than the window no longer count.
  LanBridgeRuntime sliding;
  now = LanBridgeRuntime::Clock::now();
  for (int i = 0; i + 1 < kBridgeAttemptsPerWindow; ++i) {
    (void)sliding.record_failure(address(i), now);
  }
  // Exactly one window later the earlier failures are already too old. If they still counted, the
  // next failure would be the one that reaches the limit.
  now += kBridgeAttemptWindow;
  EXPECT_EQ(sliding.record_failure(address(40), now), std::chrono::seconds(0));
  EXPECT_EQ(sliding.lockout_left(address(41), now), std::chrono::seconds(0));

  // New settings (a new PIN) clear the bridge's count and lock-out.
  for (int i = 0; i < kBridgeAttemptsPerWindow; ++i) (void)sliding.record_failure(address(i), now);
  // The failure from address 40 counts as well, so the budget is spent one pass before the loop
  // ends. The failure after that falls into the lock-out and does not lengthen it.
  EXPECT_EQ(sliding.lockout_left(address(41), now), kBridgeLockout);
  (void)sliding.reconfigure("333333", 5000, true);
  EXPECT_EQ(sliding.lockout_left(address(41), now), std::chrono::seconds(0));
}

// A local network may use public addresses: a sender on the subnet of one of the machine's own
// interfaces belongs to it, loopback's aside.
TEST(LanBridgeSendersTest, TheSubnetsOfTheMachinesInterfacesAreItsLocalNetwork) {
  auto v4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return (std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d;
  };
  const std::vector<InterfaceSubnet> subnets = {{v4(203, 0, 113, 10), v4(255, 255, 255, 0)},
                                                {v4(198, 51, 100, 1), 0}};
  struct Case {
    std::uint32_t address;
    bool on_subnet;
  };
  for (const Case& c : {Case{v4(203, 0, 113, 77), true}, Case{v4(203, 0, 113, 10), true},
                        Case{v4(203, 0, 114, 77), false},
                        // no netmask: not the whole internet
                        Case{v4(198, 51, 100, 1), false}, Case{v4(8, 8, 8, 8), false}}) {
    EXPECT_EQ(on_interface_subnet(c.address, subnets), c.on_subnet) << c.address;
  }
}

}  // namespace
}  // namespace varmello::daemon
