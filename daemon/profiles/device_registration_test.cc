// Recording the signed-in account registers this machine in the vault's device directory:
// through the real service, signed in at a real OpenID Connect provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "auth/service.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"
#include "profile/device_entry.h"
#include "testing/oidc_provider.h"
#include "testing/test_browser.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using varmello::testing::OidcProvider;

class DeviceRegistrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { provider_ = OidcProvider::start(skip_reason_).release(); }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }
  void SetUp() override {
    if (!provider_) GTEST_SKIP() << "no OpenID Connect provider: " << skip_reason_;
    ASSERT_TRUE(service_.started()) << service_.start_error();
  }

  // Signs the service in as the provider's first user, "user-1".
  void sign_in() {
    vault::QuendrialAuthConfig config;
    config.issuer_url = provider_->issuer();
    config.client_id = OidcProvider::kClientId;
    config.allow_insecure_http_issuer = true;
    auto saved = service_.run(service_.state().auth->update_config(config));
    ASSERT_TRUE(saved) << saved.error();
    auto started = service_.run(
        service_.state().auth->start_login_with_options(std::nullopt, std::string("copy_only")));
    ASSERT_TRUE(started) << started.error();
    varmello::testing::TestBrowser browser;
    auto visit = browser.visit(started->auth_url);
    ASSERT_EQ(visit.status, 200) << visit.failure << visit.body;
  }

  json profiles() {
    auto reply = testing::http_request(service_.port(), "GET", "/api/profiles",
                                       {{"x-varmello-token", service_.token()}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  std::vector<vault::DeviceDirectoryDto> devices() {
    auto listed = vault::list_devices(service_.state().vault);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<vault::DeviceDirectoryDto>{};
  }

  static OidcProvider* provider_;
  static std::string skip_reason_;
  testing::TempDir dir_;
  testing::InProcessService service_{dir_.path() / "config"};
};

OidcProvider* DeviceRegistrationTest::provider_ = nullptr;
std::string DeviceRegistrationTest::skip_reason_;

TEST_F(DeviceRegistrationTest, RecordingTheAccountRegistersThisMachineOnce) {
  // Signed out, the list writes nothing and registers no machine.
  EXPECT_TRUE(profiles()["profiles"].empty());
  EXPECT_TRUE(devices().empty());

  sign_in();
  const json registry = profiles();
  ASSERT_EQ(registry["profiles"].size(), 1u) << registry;
  const std::uint64_t seen = registry["profiles"][0]["last_seen_ms"];
  auto listed = devices();
  ASSERT_EQ(listed.size(), 1u);
  const vault::DeviceDirectoryDto& device = listed[0];
  // Without a sync service the machine is "Local Device".
  EXPECT_EQ(device.id, "dev-local_device");
  EXPECT_EQ(device.device_name, "Local Device");
  EXPECT_EQ(device.custom_name, "");
  EXPECT_EQ(device.color, "#1d6fe0");
  EXPECT_EQ(device.os, profile::build_os_text());
  EXPECT_EQ(device.peer_id, "");
  EXPECT_EQ(device.owner_sub, "user-1");
  EXPECT_EQ(device.owner_name, "Test user-1");
  EXPECT_EQ(device.owner_email, "user-1@example.com");
  EXPECT_GE(device.last_seen_ms, seen);
  const std::vector<vault::DeviceLoginRecordDto> logins = {
      {"user-1", "Test user-1", "user-1@example.com", seen, true}};
  EXPECT_EQ(device.logged_in_users, logins);

  // A second recording refreshes the same row.
  const std::uint64_t again = profiles()["profiles"][0]["last_seen_ms"];
  listed = devices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "dev-local_device");
  ASSERT_EQ(listed[0].logged_in_users.size(), 1u);
  EXPECT_EQ(listed[0].logged_in_users[0].last_seen_ms, again);
  EXPECT_GE(listed[0].last_seen_ms, again);
}

}  // namespace
}  // namespace varmello::daemon
