/*
 * Lets plain test code drive engine coroutines and look at what they leave behind. A test calls
 * run(), which spawns a task on io_ and blocks until the result is back, while the one thread in
 * runner_ executes it. The services handed to the engine lead back into the fixture: the Telegram
 * base address points at server_, and the audit and event callbacks append to audits_ and events_.
 * Background runs outlive the call that started them, so tests wait for their effects with
 * eventually().
 */
#pragma once
// The engine tests' fixture: a real vault, a loopback server that records every request (in place
// of the Bot API and webhooks), the fake system readings and the services the engine runs with,
// on an io_context of its own.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/fake_system_test_support.h"
#include "automation/services.h"
#include "automation/step_executor.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"
#include "vault/automations/automations.h"
#include "vault/connectors/channel_store.h"
#include "vault/module_secrets.h"
#include "vault/vault_test_support.h"

namespace varmello::automation::testing {

namespace asio = boost::asio;
namespace http = daemon::http;
using vault::AutomationActionStepDto;
using vault::AutomationDto;

struct Captured {
  std::string target;
  std::string body;
};

// Records every request and answers with the test's reply.
class CaptureServer {
 public:
  CaptureServer()
      : server_([this](http::Request& request) -> asio::awaitable<http::Response> {
          auto body = co_await request.body();
          // Taken only after the body has been awaited, so the lock is never held across a
          // suspension. A body that could not be read is recorded as an empty string.
          std::lock_guard lock(mutex_);
          requests_.push_back({std::string(request.target()), body ? std::string(*body) : ""});
          co_return http::json_text_response(reply_, 200);
        }) {}
  void answer(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  // Hands out a copy, so a test can walk the list while further requests arrive.
  std::vector<Captured> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url(std::string_view path) const { return server_.url(path); }

 private:
  std::mutex mutex_;
  std::string reply_ = "{}";
  std::vector<Captured> requests_;
  // Declared last: the handler uses the mutex, the reply and the list, which must exist before the
  // server starts and outlive it.
  varmello::testing::LoopbackServer server_;
};

inline base::json::Value config_of(const nlohmann::json& config) {
  base::json::Value value;
  EXPECT_TRUE(base::json::Value::parse(config.dump(), value));
  return value;
}

class EngineTest : public vault::testing::VaultTest {
 protected:
  EngineTest()
      : services_{.vault = vault_.clone(),
                  .dispatch = {.vault = vault_.clone(), .telegram_api_base = server_.url("/tg")}} {
    services_.system = system_;
    services_.executor = io_.get_executor();
    services_.audit = [this](std::string action, std::string target,
                             nlohmann::json details) -> asio::awaitable<void> {
      std::lock_guard lock(mutex_);
      audits_.push_back({std::move(action), std::move(target), std::move(details)});
      co_return;
    };
    services_.publish_event = [this](std::string text) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(text));
    };
    // Started at the end of the constructor, when the members and callbacks that tasks on io_ use
    // are in place.
    runner_ = std::thread([this] { io_.run(); });
  }
  ~EngineTest() override {
    // Without the work guard and with stop(), io_.run() returns even if handlers are still queued.
    // The join has to come before the members are destroyed, because tasks on that thread use them
    // and a std::thread destroyed while joinable terminates the process.
    work_.reset();
    io_.stop();
    runner_.join();
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    // get() rethrows what the task threw. Call this from the test's thread only: on runner_ it
    // would block the one thread that could finish the task.
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }

  base::Result<std::string> step(AutomationDto automation, std::string kind, nlohmann::json config,
                                 VariableMap vars = {}) {
    AutomationActionStepDto action{.kind = std::move(kind), .config = config_of(config)};
    // Takes its arguments by value, so they live in the coroutine frame for as long as the step
    // runs.
    auto task = [](AutomationServices services, AutomationDto automation,
                   AutomationActionStepDto action,
                   VariableMap vars) -> asio::awaitable<base::Result<std::string>> {
      co_return co_await execute_single_action_step(services, automation, action, vars);
    };
    return run(task(services_, std::move(automation), std::move(action), std::move(vars)));
  }

  AutomationDto stored(vault::UpsertAutomationReq request) {
    auto made = vault::upsert_automation(vault_, std::move(request));
    EXPECT_TRUE(made) << made.error();
    return made.value_or(AutomationDto{});
  }

  // "wat": a watch on dir()/watched that holds from 1 MiB, cooldown 15 minutes, one notice.
  AutomationDto stored_watch() {
    return stored({.id = "wat",
                   .name = "Wat",
                   .trigger_kind = "watch",
                   .watch_path = (dir() / "watched").string(),
                   .threshold_mb = 1,
                   .actions = {{.kind = "notify_in_app"}},
                   .cooldown_minutes = 15});
  }

  // Also 0 when the lookup fails or the automation does not exist, so a 0 alone does not prove
  // that it was stored.
  std::uint64_t run_count(const std::string& id) {
    auto found = vault::get_automation(vault_, id);
    return found && *found ? (*found)->run_count : 0;
  }

  // A run stores its record before its id leaves the set, so run_count() can already have risen
  // while this still answers true.
  bool running(const std::string& id) {
    auto check = [](AutomationServices services, std::string id) -> asio::awaitable<bool> {
      auto guard = co_await services.running.lock->read();
      co_return services.running.ids->contains(id);
    };
    return run(check(services_, id));
  }

  // Polls against a generous deadline; never a fixed wait.
  template <class F>
  bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check, for a condition that came true during the final sleep.
    return condition();
  }

  vault::ConnectChannelDto channel(std::string provider, std::string auth_mode, std::string config,
                                   std::string secret, std::string endpoint) {
    std::optional<std::string> key;
    // An empty secret stores nothing and leaves the channel without a key.
    if (!secret.empty()) key = vault::put_connect_secret(vault_, "test", secret)->id;
    vault::UpsertConnectChannelReq request{.name = provider + " channel",
                                           .provider = provider,
                                           .auth_mode = std::move(auth_mode),
                                           .endpoint_url = std::move(endpoint),
                                           .config_json = std::move(config)};
    auto made = vault::upsert_connect_channel(vault_, std::nullopt, request, key);
    EXPECT_TRUE(made) << made.error();
    return made.value_or(vault::ConnectChannelDto{});
  }

  vault::VaultManager vault_ = open_vault();
  std::shared_ptr<testing::FakeSystem> system_ = std::make_shared<testing::FakeSystem>();
  asio::io_context io_{4};
  // Keeps io_.run() from returning while no task is pending; otherwise a later run() would wait
  // forever for a task nobody executes.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      io_.get_executor()};
  std::thread runner_;
  CaptureServer server_;
  AutomationServices services_;
  // Guards audits_ and events_, which the callbacks fill from runner_; tests hold it while reading
  // them.
  std::mutex mutex_;
  std::vector<std::tuple<std::string, std::string, nlohmann::json>> audits_;
  std::vector<std::string> events_;
};

}  // namespace varmello::automation::testing
