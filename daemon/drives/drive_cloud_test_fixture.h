#pragma once
// The fixture of the drive cloud tests: the service's routes and the loopback stand-in of the
// cloud service, signed in through a real OpenID Connect provider.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "auth/service.h"
#include "auth/token_store.h"
#include "base/file_io.h"
#include "daemon/account/sign_in_callback_listener.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/drives/drives_test_support.h"
#include "testing/cloud_standin.h"
#include "testing/oidc_provider.h"
#include "testing/test_browser.h"

namespace varmello::daemon::drive_cloud_testing {

namespace fs = std::filesystem;
using varmello::testing::CloudStandin;
using varmello::testing::OidcProvider;

class NoBrowser final : public auth::BrowserOpener {
 public:
  base::Result<void> open(std::string_view) override { return {}; }
  base::Result<void> open_with_browser(std::string_view,
                                       const std::optional<std::string>&) override {
    return {};
  }
};

// The service's routes and the loopback cloud, with a thread that runs the calls made directly.
class CloudStandinTest : public daemon::testing::DrivesTest {
 protected:
  void start_runner() {
    api_.state().cloud_base_url = cloud_.base_url();
    thread_ = std::thread([this] { context_.run(); });
  }
  void TearDown() override {
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }

  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future).get();
  }

  daemon::testing::RouteHarness api_{dir_.path() / "config"};
  CloudStandin cloud_{CloudStandin::TokenCheck::token_is_account};
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::thread thread_;
};

class DriveCloudTest : public CloudStandinTest {
 protected:
  static void SetUpTestSuite() { provider_ = OidcProvider::start(skip_reason_).release(); }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }

  void SetUp() override {
    if (!provider_) GTEST_SKIP() << "no OpenID Connect provider: " << skip_reason_;
    api_.state().auth = auth::QuendrialAuthService::with_dependencies(
        api_.state().vault, std::make_shared<auth::MemoryTokenStore>(),
        std::make_shared<NoBrowser>(), bind_sign_in_callback_listener);
    start_runner();
    vault::QuendrialAuthConfig config;
    config.issuer_url = provider_->issuer();
    config.client_id = OidcProvider::kClientId;
    config.allow_insecure_http_issuer = true;
    auto saved = run(api_.state().auth->update_config(config));
    ASSERT_TRUE(saved) << saved.error();
  }

  // Signs in through the provider; the cloud then knows the access token as the account.
  std::string sign_in() {
    auto started = run(api_.state().auth->start_login_with_options(std::nullopt, std::nullopt));
    EXPECT_TRUE(started) << started.error();
    if (!started) return "";
    varmello::testing::TestBrowser browser;
    browser.visit(started->auth_url);
    auto token = run(api_.state().auth->ensure_access_token());
    EXPECT_TRUE(token) << token.error();
    return token ? token->reveal() : "";
  }

  // A scanned drive "Disk" in mode "backup", "photos" in "backup_3x", "docs/a.txt" off, with
  // an empty file and one a byte over the upload limit beside them.
  std::string backed_up_drive() {
    root_ = make_drive("disk");
    EXPECT_TRUE(base::write_file(root_ / "empty.dat", ""));
    EXPECT_TRUE(base::write_file(root_ / "big.bin", ""));
    fs::resize_file(root_ / "big.bin", kMaxCloudFileBytes + 1);
    const std::string id = scan(api_, root_, "Disk")["summary"]["id"];
    EXPECT_EQ(api_.put("/api/drives/" + id + "/sharing",
                       {{"share_policy", {{"cloud_sync_mode", "backup"}}}})
                  .status,
              200u);
    for (const auto& [path, mode] : std::initializer_list<std::pair<const char*, const char*>>{
             {"photos", "backup_3x"}, {"docs/a.txt", "off"}}) {
      EXPECT_EQ(
          api_.put("/api/drives/" + id + "/file-rule", {{"rel_path", path}, {"mode", mode}}).status,
          200u);
    }
    return id;
  }

  inline static OidcProvider* provider_ = nullptr;
  inline static std::string skip_reason_;
  fs::path root_;
};

}  // namespace varmello::daemon::drive_cloud_testing
