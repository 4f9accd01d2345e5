// The remote-access routes through the service's router, with this machine's screen on an
// Xvfb server the test starts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include <sys/wait.h>
#include <csignal>
#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "testing/xvfb.h"

namespace varmello::daemon::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

json body_of(const http::Response& response) { return json::parse(response.body); }

// Width and height from a JPEG's first start-of-frame segment.
std::pair<int, int> jpeg_size(const std::string& bytes) {
  for (std::size_t at = 2; at + 9 < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return {0, 0};
    const unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
    const int length = (static_cast<unsigned char>(bytes[at + 2]) << 8) |
                       static_cast<unsigned char>(bytes[at + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
      return {(byte(7) << 8) | byte(8), (byte(5) << 8) | byte(6)};
    }
    at += 2 + static_cast<std::size_t>(length);
  }
  return {0, 0};
}

class RemoteRoutesTest : public base::testing::SandboxedTest {
 protected:
  RemoteRoutesTest() : harness_(root() / "config") {}
  RouteHarness harness_;
};

TEST_F(RemoteRoutesTest, AShareCodeExpiresAfterTenMinutes) {
  base::ManualClock clock(base::unix_ms());
  base::ScopedClockOverride override(clock);
  const std::string early =
      body_of(harness_.post("/api/remote/share-code/create", json::object()))["code"];
  const std::string late =
      body_of(harness_.post("/api/remote/share-code/create", json::object()))["code"];
  clock.advance(599'999ms);
  auto in_time = harness_.post("/api/remote/share-code/join", {{"code", early}});
  ASSERT_EQ(in_time.status, 200u) << in_time.body;
  EXPECT_EQ(body_of(in_time)["session"]["code"], early);
  clock.advance(1ms);
  auto expired = harness_.post("/api/remote/share-code/join", {{"code", late}});
  EXPECT_EQ(expired.status, 410u) << expired.body;
  EXPECT_EQ(body_of(expired)["error"], "Ez a 12 számjegyű kód lejárt.");
  EXPECT_EQ(body_of(harness_.get("/api/remote/share-code/active")), json::array());
}

TEST_F(RemoteRoutesTest, ShareCodesAreViewOnlyUnlessControlIsAskedFor) {
  auto bare = harness_.call(http::Method::post, "/api/remote/share-code/create");
  ASSERT_EQ(bare.status, 200u) << bare.body;
  EXPECT_EQ(body_of(bare)["allow_control"], false);
  EXPECT_EQ(body_of(bare)["status"], "waiting");
  EXPECT_EQ(
      body_of(harness_.post("/api/remote/share-code/create", json::object()))["allow_control"],
      false);
  auto control = body_of(harness_.post("/api/remote/share-code/create", {{"allow_control", true}}));
  EXPECT_EQ(control["allow_control"], true);
  EXPECT_EQ(
      control["expires_at_ms"].get<std::uint64_t>() - control["created_at_ms"].get<std::uint64_t>(),
      600'000u);
  EXPECT_EQ(harness_
                .call(http::Method::post, "/api/remote/share-code/create", "x",
                      {{"content-type", "text/plain"}})
                .status,
            415u);

  const std::string code = control["code"];
  std::string digits = code;
  std::erase(digits, '-');
  auto approved =
      harness_.post("/api/remote/share-code/" + digits + "/approve", {{"approve", true}});
  ASSERT_EQ(approved.status, 200u) << approved.body;
  EXPECT_EQ(body_of(approved)["status"], "active");
  EXPECT_EQ(
      harness_.post("/api/remote/share-code/0000-0000-0000/approve", {{"approve", true}}).status,
      404u);
  EXPECT_EQ(body_of(harness_.get("/api/remote/share-code/active")).size(), 3u);

  auto joined = harness_.post("/api/remote/share-code/join", {{"code", code}});
  ASSERT_EQ(joined.status, 200u) << joined.body;
  EXPECT_EQ(body_of(joined)["mode"], "local");
  EXPECT_EQ(body_of(joined)["session"]["viewer_name"], "Helyi / Saját néző");
  EXPECT_EQ(body_of(harness_.post("/api/remote/share-code/" + code + "/end", json::object()))["ok"],
            true);
  EXPECT_EQ(body_of(harness_.post("/api/remote/share-code/" + code + "/end", json::object()))["ok"],
            false);
  auto malformed = harness_.post("/api/remote/share-code/join", {{"code", "12"}});
  EXPECT_EQ(malformed.status, 404u);
}

class RemoteScreenTest : public RemoteRoutesTest {
 protected:
  void SetUp() override {
    if (!xvfb_.failure().empty()) GTEST_SKIP() << xvfb_.failure();
    const char* saved = std::getenv("DISPLAY");
    saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  varmello::testing::Xvfb xvfb_{{.geometry = "800x600x24"}};
  std::optional<std::string> saved_;
};

TEST_F(RemoteScreenTest, FramesWallAndInputReachThisMachinesScreen) {
  auto devices = body_of(harness_.get("/api/remote/devices"));
  EXPECT_EQ(devices["own_devices"][0]["id"], "self_host");
  EXPECT_EQ(devices["self_device"]["kind"], "self");
  EXPECT_EQ(devices["local_displays"].size(), 1u);
  auto displays = body_of(harness_.get("/api/remote/displays?peer=self"));
  ASSERT_EQ(displays["displays"].size(), 1u) << displays.dump();
  EXPECT_EQ(displays["displays"][0]["width"], 800);

  auto frame = harness_.get("/api/remote/screen/frame?display=1&max_width=3840");
  ASSERT_EQ(frame.status, 200u) << frame.body;
  EXPECT_EQ(http::find_header(frame.headers, "cache-control"), "no-store");
  ASSERT_GE(frame.body.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(frame.body[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(frame.body[1]), 0xD8);
  EXPECT_EQ(jpeg_size(frame.body), std::make_pair(800, 600));

  auto wall = body_of(harness_.get("/api/remote/screen/wall"));
  ASSERT_EQ(wall["frames"].size(), 1u);
  EXPECT_TRUE(
      wall["frames"][0]["data_url"].get<std::string>().starts_with("data:image/jpeg;base64,"));

  // An X client on the screen reads what the routes inject.
  const auto log = root() / "xev.log";
  pid_t xev = -1;
  {
    const std::string command = "exec xev -display " + xvfb_.display() +
                                " -geometry 800x600+0+0 -event keyboard -event button > " +
                                log.string();
    xev = ::fork();
    if (xev == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ASSERT_GT(xev, 0);
  std::string seen;
  const auto read_log = [&] {
    auto text = base::read_file(log);
    seen = text ? *text : std::string();
    return seen;
  };
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        harness_.post("/api/remote/screen/input",
                      {{"action", "click"}, {"x_pct", 50.0}, {"y_pct", 50.0}});
        return read_log().find("ButtonPress") != std::string::npos;
      },
      20s))
      << seen;
  auto typed =
      body_of(harness_.post("/api/remote/screen/input",
                            {{"action", "key"}, {"key", "a"}, {"x_pct", 50.0}, {"y_pct", 50.0}}));
  EXPECT_EQ(typed["ok"], true) << typed.dump();
  EXPECT_TRUE(base::testing::eventually(
      [&] { return read_log().find("KeyPress") != std::string::npos; }, 20s))
      << seen;
  ::kill(xev, SIGTERM);
  ::waitpid(xev, nullptr, 0);
}

}  // namespace
}  // namespace varmello::daemon::testing
