#pragma once
// What the login service's tests share: a vault in a temporary folder, an io_context run by
// its own threads, a browser opener that records what it was asked to open, and a way to run
// one coroutine to its end from the test.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "auth/service.h"
#include "base/sandbox_test_support.h"
#include "daemon/account/sign_in_callback_listener.h"
#include "vault/vault_manager.h"

namespace varmello::auth::testing {

class RecordingOpener final : public BrowserOpener {
 public:
  base::Result<void> open(std::string_view url) override {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    return {};
  }
  base::Result<void> open_with_browser(std::string_view url,
                                       const std::optional<std::string>& browser_id) override {
    {
      std::lock_guard lock(mutex_);
      browsers_.push_back(browser_id.value_or("default"));
    }
    return open(url);
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The browser each open_with_browser named ("default" for none), in order.
  std::vector<std::string> browsers() {
    std::lock_guard lock(mutex_);
    return browsers_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::string> browsers_;
};

template <class T>
boost::asio::awaitable<std::optional<T>> wrapped(boost::asio::awaitable<T> work) {
  co_return std::optional<T>(co_await std::move(work));
}

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    auto opened = vault::VaultManager::open(dir_.path() / "vault");
    if (!opened) throw std::runtime_error(opened.error().to_string());
    vault_.emplace(std::move(*opened));
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~ServiceTest() override {
    // Closed as the service's stop closes it: a sign-in still in its wait or in the grace for
    // the browser's page ends, rather than being left suspended when the context stops.
    for (const auto& service : made_) run_void(service->close());
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) thread.join();
  }

  std::shared_ptr<QuendrialAuthService> make_service(
      std::shared_ptr<TokenStore> store = std::make_shared<MemoryTokenStore>()) {
    auto service = QuendrialAuthService::with_dependencies(*vault_, std::move(store), opener_,
                                                           daemon::bind_sign_in_callback_listener);
    made_.push_back(service);
    return service;
  }

  // Runs `work` on the test's io_context and waits for its result.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return *boost::asio::co_spawn(context_, wrapped(std::move(work)), boost::asio::use_future)
                .get();
  }
  void run_void(boost::asio::awaitable<void> work) {
    boost::asio::co_spawn(context_, std::move(work), boost::asio::use_future).get();
  }

  vault::QuendrialAuthConfig config_for(const std::string& issuer,
                                        const std::string& client_id) const {
    vault::QuendrialAuthConfig config;
    config.issuer_url = issuer;
    config.client_id = client_id;
    config.allow_insecure_http_issuer = true;
    return config;
  }

  varmello::base::testing::TempDir dir_;
  std::optional<vault::VaultManager> vault_;
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      context_.get_executor()};
  std::vector<std::thread> threads_;
  std::vector<std::shared_ptr<QuendrialAuthService>> made_;
};

}  // namespace varmello::auth::testing
