#pragma once
// What the account route tests share: the service's routes over a temporary configuration,
// signed in (when a test asks) at the real OpenID Connect provider the tests run.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/browser_opener.h"
#include "auth/service.h"
#include "auth/token_store.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/account/sign_in_callback_listener.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/service_test_support.h"
#include "daemon/http/method.h"
#include "testing/oidc_provider.h"
#include "testing/test_browser.h"

namespace varmello::daemon::testing {

// Records what it was asked to open; opens nothing.
class RecordingBrowser final : public auth::BrowserOpener {
 public:
  base::Result<void> open(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return {};
  }
  base::Result<void> open_with_browser(std::string_view url,
                                       const std::optional<std::string>& browser_id) override {
    if (browser_id && *browser_id == "copy_only") return {};
    return open(url);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

// The service's API over its real server, in the shape of the route harness.
class ServiceApi {
 public:
  explicit ServiceApi(const std::filesystem::path& config_dir) : service_(config_dir) {}
  AppState& state() { return service_.state(); }
  bool started() const { return service_.started(); }
  // Runs `task` on the service's io_context and waits for it.
  void run(boost::asio::awaitable<void> task) { service_.run(std::move(task)); }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return service_.run(std::move(task));
  }
  // Stops the service and waits until it has stopped; its io_context still runs tasks.
  void stop() { service_.stop(); }

  HttpReply call(http::Method method, const std::string& target, std::string body = {},
                 std::map<std::string, std::string> headers = {}) {
    headers["x-varmello-token"] = service_.token();
    if (!body.empty() && !headers.contains("content-type")) {
      headers["content-type"] = "application/json";
    }
    return http_request(service_.port(), std::string(http::method_text(method)), target, headers,
                        body);
  }
  HttpReply get(const std::string& target) { return call(http::Method::get, target); }
  HttpReply post(const std::string& target, const nlohmann::json& body) {
    return call(http::Method::post, target, body.dump());
  }
  HttpReply put(const std::string& target, const nlohmann::json& body) {
    return call(http::Method::put, target, body.dump());
  }

 private:
  InProcessService service_;
};

class AccountRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    provider_ = varmello::testing::OidcProvider::start(skip_reason_).release();
  }
  static void TearDownTestSuite() {
    delete provider_;
    provider_ = nullptr;
  }

  void SetUp() override {
    if (!provider_) GTEST_SKIP() << "no OpenID Connect provider: " << skip_reason_;
    ASSERT_TRUE(api_.started());
    store_ = std::make_shared<auth::MemoryTokenStore>();
    browser_ = std::make_shared<RecordingBrowser>();
    api_.state().auth = auth::QuendrialAuthService::with_dependencies(
        api_.state().vault, store_, browser_, bind_sign_in_callback_listener);
    // Before the terms are accepted nothing leaves the machine, a sign-in neither.
    auto accepted = api_.post("/api/terms/accept", nlohmann::json::object());
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
    auto saved = api_.put("/api/auth/quendrial/config",
                          {{"issuer_url", provider_->issuer()},
                           {"client_id", varmello::testing::OidcProvider::kClientId},
                           {"allow_insecure_http_issuer", true}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
  }
  static nlohmann::json body_of(const HttpReply& response) {
    return nlohmann::json::parse(response.body, nullptr, false);
  }

  // Starts a sign-in through the route and walks the browser to the loopback page.
  nlohmann::json sign_in(const std::string& hint = "") {
    nlohmann::json body = {{"browser_id", "copy_only"}};
    if (!hint.empty()) body["login_hint"] = hint;
    auto started = api_.post("/api/auth/quendrial/login", body);
    EXPECT_EQ(started.status, 200u) << started.body;
    const nlohmann::json start = body_of(started);
    varmello::testing::TestBrowser browser;
    auto visit = browser.visit(start.value("auth_url", ""));
    EXPECT_EQ(visit.status, 200) << visit.failure << visit.body;
    return start;
  }

  nlohmann::json status() { return body_of(api_.get("/api/auth/quendrial/status")); }

  void set_network_mode(std::string_view mode) {
    auto put = api_.put("/api/network/sovereignty", {{"mode", mode}});
    ASSERT_EQ(put.status, 200u) << put.body;
  }

  static inline varmello::testing::OidcProvider* provider_ = nullptr;
  static inline std::string skip_reason_;
  base::testing::TempDir dir_;
  ServiceApi api_{dir_.path() / "config"};
  std::shared_ptr<auth::MemoryTokenStore> store_;
  std::shared_ptr<RecordingBrowser> browser_;
};

}  // namespace varmello::daemon::testing
