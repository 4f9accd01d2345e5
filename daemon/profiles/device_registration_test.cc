// Recording the signed-in account registers this machine in the vault's device directory:
// through the real service, signed in at a real OpenID Connect provider; and with an embedded
// sync service, under its device name and peer identity.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/service.h"
#include "auth/token_store.h"
#include "daemon/account/sign_in_callback_listener.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "profile/device_entry.h"
#include "sync/service/sync_service_test_support.h"
#include "testing/oidc_provider.h"
#include "testing/test_browser.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using varmello::testing::OidcProvider;

// One provider serves the whole suite, while gtest builds a new fixture, and so a new config
// directory and service, for each test. That is why the first test can begin with an empty
// registry and device directory.
class DeviceRegistrationTest : public ::testing::Test {
 protected:
  // The raw static pointer takes over ownership here and gives it up in TearDownTestSuite. A null
  // result is not a failure at this point: SetUp turns it into a skip that shows the stored
  // reason.
  static void SetUpTestSuite() { provider_ = OidcProvider::start(skip_reason_).release(); }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the tests can use provider_
    // without checking it.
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
    // The sign-in is started with "copy_only" and then finished by the test itself, which visits
    // the returned auth_url. The configuration must be saved first, since it names the issuer and
    // client to sign in with.
    auto started = service_.run(
        service_.state().auth->start_login_with_options(std::nullopt, std::string("copy_only")));
    ASSERT_TRUE(started) << started.error();
    varmello::testing::TestBrowser browser;
    auto visit = browser.visit(started->auth_url);
    ASSERT_EQ(visit.status, 200) << visit.failure << visit.body;
  }

  // Not a passive read: the route syncs the session into the registry before it answers, so
  // calling this while signed in is what records the account. Parsing runs with exceptions off, so
  // a malformed body gives a discarded JSON value.
  json profiles() {
    auto reply = testing::http_request(service_.port(), "GET", "/api/profiles",
                                       {{"x-varmello-token", service_.token()}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // Reads the directory straight from the service's vault rather than over HTTP, so looking at the
  // rows does not record the account again. A failed read fails the test and yields an empty list.
  std::vector<vault::DeviceDirectoryDto> devices() {
    auto listed = vault::list_devices(service_.state().vault);
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<vault::DeviceDirectoryDto>{};
  }

  static OidcProvider* provider_;
  static std::string skip_reason_;
  // Must stay declared before service_: members are built in order and destroyed in reverse, so
  // the directory exists before the service starts in it and outlasts it.
  base::testing::TempDir dir_;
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
  // This refers into listed, so it must not be used once listed is assigned again below; the later
  // checks index the new list instead.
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
  // The row may be stamped slightly after the registry entry, hence "at least" here, whereas the
  // login record below must carry exactly the registry's time.
  EXPECT_GE(device.last_seen_ms, seen);
  const std::vector<vault::DeviceLoginRecordDto> logins = {
      {"user-1", "Test user-1", "user-1@example.com", seen, true}};
  EXPECT_EQ(device.logged_in_users, logins);

  // A second recording refreshes the same row.
  const std::uint64_t again = profiles()["profiles"][0]["last_seen_ms"];
  listed = devices();
  // Still one row after two recordings: the second one matched the existing id instead of adding a
  // device.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "dev-local_device");
  ASSERT_EQ(listed[0].logged_in_users.size(), 1u);
  EXPECT_EQ(listed[0].logged_in_users[0].last_seen_ms, again);
  EXPECT_GE(listed[0].last_seen_ms, again);
}

// One machine whose routes run with an embedded sync service named "Atelier 2".
class SyncedMachineTest : public sync::test_support::ServiceSandboxTest {
 protected:
  static void SetUpTestSuite() { provider_ = OidcProvider::start(skip_reason_).release(); }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }

  void SetUp() override {
    // The base class is set up before the skip check because gtest calls TearDown for a skipped
    // test too, and that ends with the base TearDown.
    ServiceSandboxTest::SetUp();
    if (!provider_) GTEST_SKIP() << "no OpenID Connect provider: " << skip_reason_;
    // These threads drive the coroutines while the test thread blocks in run(). They start after
    // the skip check, so a skipped test has none to join.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
    const std::uint16_t port = sync::test_support::unused_port();
    sync_ = run(started(port, options_for("Atelier 2", port)));
    ASSERT_TRUE(sync_);
    api_.emplace(root() / "config");
    AppState& state = api_->state();
    // The routes get their own SyncService object copied from sync_, which the fixture keeps for
    // reading the dashboard and for shutting down.
    state.sync = std::make_shared<sync::SyncService>(*sync_);
    state.auth = auth::QuendrialAuthService::with_dependencies(
        state.vault, std::make_shared<auth::MemoryTokenStore>(),
        std::make_shared<auth::SystemBrowserOpener>(), bind_sign_in_callback_listener);
    vault::QuendrialAuthConfig config;
    config.issuer_url = provider_->issuer();
    config.client_id = OidcProvider::kClientId;
    config.allow_insecure_http_issuer = true;
    auto saved = run(state.auth->update_config(config));
    ASSERT_TRUE(saved) << saved.error();
    auto login = run(state.auth->start_login_with_options(std::nullopt, std::string("copy_only")));
    ASSERT_TRUE(login) << login.error();
    varmello::testing::TestBrowser browser;
    auto visit = browser.visit(login->auth_url);
    ASSERT_EQ(visit.status, 200) << visit.failure << visit.body;
  }
  void TearDown() override {
    // The order matters: shutdown still needs the threads to run its coroutine, then releasing the
    // work guard lets context_.run() return, and only then can the joins finish. sync_ is empty
    // when SetUp was skipped.
    if (sync_) run(sync_->shutdown());
    work_.reset();
    for (auto& thread : threads_) thread.join();
    ServiceSandboxTest::TearDown();
  }

  // Runs a coroutine on the context's threads and blocks the caller until it ends; an exception
  // thrown inside comes out of get().
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future).get();
  }
  static boost::asio::awaitable<std::optional<sync::SyncService>> started(
      std::uint16_t port, sync::SyncServiceOptions options) {
    auto service = co_await sync::SyncService::start(port, std::move(options));
    co_return std::optional<sync::SyncService>(std::move(service));
  }

  static OidcProvider* provider_;
  static std::string skip_reason_;
  boost::asio::io_context context_;
  // Keeps context_.run() from returning while no work is queued, as between two run() calls. It
  // takes its executor from context_, which must therefore be declared first.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::vector<std::thread> threads_;
  std::optional<sync::SyncService> sync_;
  std::optional<testing::RouteHarness> api_;
};

OidcProvider* SyncedMachineTest::provider_ = nullptr;
std::string SyncedMachineTest::skip_reason_;

TEST_F(SyncedMachineTest, TheMachineIsNamedAndIdentifiedByItsSyncService) {
  const auto dashboard = run(sync_->dashboard());
  ASSERT_FALSE(dashboard.status.endpoint_id.empty());
  auto listed = api_->get("/api/profiles");
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_EQ(testing::json_of(listed)["profiles"][0]["device_name"], "Atelier 2");

  auto devices = vault::list_devices(api_->state().vault);
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 1u);
  // The id follows the device name, lower-cased and with the space as an underscore: "Atelier 2"
  // gives "dev-atelier_2", just as "Local Device" gives "dev-local_device" without a sync service.
  EXPECT_EQ((*devices)[0].id, "dev-atelier_2");
  EXPECT_EQ((*devices)[0].device_name, "Atelier 2");
  EXPECT_EQ((*devices)[0].peer_id, dashboard.status.endpoint_id);
  EXPECT_EQ((*devices)[0].owner_sub, "user-1");
}

}  // namespace
}  // namespace varmello::daemon
