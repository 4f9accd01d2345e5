// A brand-new desktop program sends nothing outside before the terms are accepted: the program
// under an Xvfb of its own, with a fresh home, inside a network namespace whose default routes
// lead into a dead-end interface and whose name server records every question
// (testing/packet_census.h). The case waits for the program's own progress (its peer node's key
// written, its main window mapped), then checks that the sync engine has not started (no sync
// settings were made, so no sync key either), that no packet went to a non-private address and
// that the name server heard no question.
//
// main() moves the program into the namespace before any thread starts, so Xvfb and the
// desktop program, its children, live inside too. Without root, `ip` or Xvfb the test skips.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "sync/config/sovereignty.h"
#include "testing/child_process.h"
#include "testing/network_namespace.h"
#include "testing/packet_census.h"

#ifndef QUENDRIAL_PROGRAM
#error "QUENDRIAL_PROGRAM must name the desktop program"
#endif

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::unique_ptr<varmello::testing::NetworkNamespace>& program_namespace() {
  static std::unique_ptr<varmello::testing::NetworkNamespace> instance;
  return instance;
}
std::string& namespace_failure() {
  static std::string text;
  return text;
}

// 10/8, 172.16/12, 192.168/16, 127/8, 169.254/16, 100.64/10; IPv6 ::1, fc00::/7, fe80::/10.
bool private_address(const std::string& text) {
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    auto b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
    return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
           (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 100 && (b[1] & 0xc0) == 64) || (b[0] | b[1] | b[2] | b[3]) == 0;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  return text == "::1" || text == "::" || (v6.s6_addr[0] & 0xfe) == 0xfc ||
         (v6.s6_addr[0] == 0xfe && (v6.s6_addr[1] & 0xc0) == 0x80);
}

bool window_mapped(const std::string& display) {
  auto tree =
      base::run_process({.program = "xwininfo", .args = {"-root", "-tree", "-display", display}});
  return tree && tree->success() && tree->stdout_text.find("Quendrial Zozuz") != std::string::npos;
}

class DesktopCensusTest
    : public ::testing::TestWithParam<std::optional<sync::NetworkSovereigntyMode>> {
 protected:
  void SetUp() override {
    if (!program_namespace()) GTEST_SKIP() << namespace_failure();
    if (!base::find_program("Xvfb") || !base::find_program("xwininfo")) {
      GTEST_SKIP() << "needs Xvfb and xwininfo";
    }
    for (const char* dir : {"home", "config", "data", "cache", "run", "service"}) {
      fs::create_directories(dir_.path() / dir);
    }
    fs::permissions(dir_.path() / "run", fs::perms::owner_all);
    census_.emplace();
    resolver_.emplace(varmello::testing::resolv_conf_server());
    // Xvfb picks a free display number and prints it.
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp"});
    auto number = xvfb_->read_line(20s);
    ASSERT_TRUE(number) << "Xvfb did not start";
    display_ = ":" + *number;
  }

  std::vector<std::pair<std::string, std::string>> environment() const {
    auto in = [this](const char* name) { return (dir_.path() / name).string(); };
    return {{"HOME", in("home")},
            {"XDG_CONFIG_HOME", in("config")},
            {"XDG_DATA_HOME", in("data")},
            {"XDG_CACHE_HOME", in("cache")},
            {"XDG_RUNTIME_DIR", in("run")},
            {"QUENDRIAL_CONFIG_DIR", in("service")},
            {"VARMELLO_CONFIG_DIR", ""},
            {"VARMELLO_NETWORK_MODE", ""},
            {"DISPLAY", display_},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + in("run") + "/no-bus"}};
  }

  varmello::base::testing::TempDir dir_;
  std::optional<varmello::testing::PacketCensus> census_;
  std::optional<varmello::testing::LoggingResolver> resolver_;
  std::optional<varmello::testing::ChildProcess> xvfb_;
  std::string display_;
};

TEST_P(DesktopCensusTest, AFreshDesktopSendsNothingOutsideBeforeTheTerms) {
  if (GetParam()) {
    sync::NetworkSovereigntyProfile profile;
    profile.mode = *GetParam();
    ASSERT_TRUE(sync::save_network_sovereignty_profile(dir_.path() / "service", profile));
  }
  varmello::testing::ChildProcess desktop({QUENDRIAL_PROGRAM}, environment());
  // The service's start has bound the peer node, and the window is up.
  EXPECT_TRUE(base::testing::eventually(
      [&] { return fs::exists(dir_.path() / "service" / "vault" / "remote_p2p.key"); }, 60s));
  EXPECT_TRUE(base::testing::eventually([&] { return window_mapped(display_); }, 60s));

  // The sync engine waits for the terms: no settings, no sync key.
  EXPECT_FALSE(fs::exists(dir_.path() / "home" / ".config" / "varmello" / ".env"));
  EXPECT_EQ(census_->outside(private_address), std::vector<std::string>{});
  EXPECT_EQ(resolver_->questions(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, DesktopCensusTest,
                         ::testing::Values(std::nullopt,
                                           sync::NetworkSovereigntyMode::CustomSelfHosted,
                                           sync::NetworkSovereigntyMode::Standard,
                                           sync::NetworkSovereigntyMode::LocalOnly));

}  // namespace
}  // namespace varmello::shell

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using varmello::shell::namespace_failure;
  if (auto reason = varmello::testing::network_namespace_unavailable()) {
    namespace_failure() = *reason;
  } else if (auto made = varmello::testing::create_census_namespace(); !made) {
    namespace_failure() = "cannot set up a network namespace: " + made.error().to_string();
  } else if (auto entered = (*made)->enter_on_this_thread(); !entered) {
    namespace_failure() = "cannot enter the namespace: " + entered.error().to_string();
  } else {
    varmello::shell::program_namespace() = std::move(*made);
  }
  int result = RUN_ALL_TESTS();
  varmello::shell::program_namespace().reset();
  return result;
}
