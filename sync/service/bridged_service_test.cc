// Two services on loopback: one runs the engine and answers the bridge's requests over HTTP,
// the other finds it on the bridge port and forwards its operations there.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "daemon/http/http_test_support.h"
#include "net/net_test_support.h"
#include "sync/config/settings.h"
#include "sync/service/sync_service.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace http = daemon::http;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

// What the HTTP side needs to answer: the service that does the work and the token that requests
// must carry.
struct Served {
  SyncService service;
  std::string token;
};

// Every service error goes out as 400 with its text under "error", the key from which the
// forwarding side takes its message.
http::Response error_reply(const base::Error& error) {
  nlohmann::json object = {{"error", error.to_string()}};
  return http::json_text_response(object.dump(), 400);
}

// The bridged service's side of the requests, answered by an embedded SyncService.
asio::awaitable<http::Response> serve_sync(Served* served, http::Request& request) {
  // Checked before the path, so an unknown route without the right token gets 401 and not 404.
  if (request.header("x-varmello-token").value_or("") != served->token) {
    co_return http::json_text_response(R"({"error":"unauthorized"})", 401);
  }
  std::string path(request.path());
  if (path == "/api/dashboard") {
    auto dashboard = co_await served->service.dashboard();
    co_return http::json_response(dashboard);
  }
  if (path == "/api/sync-now" || path == "/api/toggle-pause") {
    auto result = path == "/api/sync-now" ? co_await served->service.sync_now()
                                          : co_await served->service.toggle_pause();
    if (!result) co_return error_reply(result.error());
    // These two routes send no body; the forwarding side judges them by the status.
    co_return http::empty_response(204);
  }
  auto text = co_await request.body();
  // A body that could not be read counts as an empty object, so the fields below take their
  // defaults.
  nlohmann::json body = nlohmann::json::parse(text ? *text : std::string_view("{}"), nullptr,
                                              /*allow_exceptions=*/false);
  if (path == "/api/key/set") {
    // A request without a key hands set_key an empty string, not an absent value.
    std::optional<std::string> key = body.value("key", std::string());
    bool generate = body.value("generate", false);
    auto result = co_await served->service.set_key(key, generate);
    if (!result) co_return error_reply(result.error());
    // Returns the key now in force, so that the forwarding side learns a newly generated one. The
    // "restarting" field carries the changed flag.
    nlohmann::json reply = {{"ok", true}, {"key", result->key}, {"restarting", result->changed}};
    co_return http::json_text_response(reply.dump());
  }
  if (path == "/api/folders/create") {
    std::string name = body.value("name", std::string()), mode = body.value("mode", std::string());
    std::vector<std::string> allowed = body.value("allowed_peers", std::vector<std::string>{});
    auto result = co_await served->service.create_folder(name, mode, allowed);
    if (!result) co_return error_reply(result.error());
    co_return http::json_text_response(R"({"ok":true})");
  }
  co_return http::json_text_response(R"({"error":"unknown route"})", 404);
}

// Keeps a plain pointer, so the Served object has to outlive the server that uses this handler.
http::RequestHandler sync_handler(Served* served) {
  return [served](http::Request& request) { return serve_sync(served, request); };
}

class BridgedServiceTest : public test_support::ServiceSandboxTest {};

// Follows one pair of services through a whole life: the second finds the first, forwards
// operations to it, loses it, and takes over the engine on reload. The steps build on each other,
// so their order matters.
TEST_F(BridgedServiceTest, ASecondServiceForwardsItsOperationsToTheFirst) {
  run_coroutine([&]() -> asio::awaitable<void> {
    // The first service holds the bridge port itself, so it runs the engine.
    std::uint16_t unused = test_support::unused_port();
    // The same number is passed as the bridge port and as the service's own port, and a service
    // does not probe its own port.
    auto first_options = options_for("first", unused);
    auto first = co_await SyncService::start(unused, std::move(first_options));
    Environment shared_env = env_for("first");
    // Served holds a copy of the service object. Changes made through that copy have to be visible
    // through first, which the key check below relies on.
    Served served{first, load_or_create_ui_token(shared_env)};
    // Held by pointer so that the test can stop the server halfway through, while the first
    // service keeps running.
    auto server = std::make_unique<http::testing::TestServer>(sync_handler(&served));

    // The second one, of the same user and settings folder, finds it there.
    auto second_options = options_for("first", server->port());
    auto second = co_await SyncService::start(1, std::move(second_options));
    // Kept in a coroutine of its own, so that leaving the checks early still leads to the clean-up
    // after them.
    auto checks = [&]() -> asio::awaitable<void> {
      auto first_mode = co_await first.mode_label();
      auto second_mode = co_await second.mode_label();
      EXPECT_EQ(first_mode, "embedded");
      CO_ASSERT_TRUE(second_mode == "bridged_v056");
      auto first_dir = co_await first.sync_dir();
      auto second_dir = co_await second.sync_dir();
      EXPECT_EQ(second_dir, first_dir);

      auto dashboard = co_await second.dashboard();
      EXPECT_EQ(dashboard.engine_mode, "bridged_v056");
      EXPECT_EQ(dashboard.role, "v0.5.6");
      EXPECT_EQ(dashboard.device_name, "first");
      EXPECT_EQ(dashboard.bridge_url, "http://127.0.0.1:" + std::to_string(server->port()));

      std::string name = "shared", mode = "shared_all";
      std::vector<std::string> none;
      CO_ASSERT_OK(co_await second.create_folder(name, mode, none));
      CO_ASSERT_TRUE(first_dir.has_value());
      // Looks at the disk instead of asking the second service, which proves that the folder was
      // made in the first one's directory.
      EXPECT_TRUE(std::filesystem::is_directory(*first_dir / "shared"));
      std::string bad_name = "/";
      auto refused = co_await second.create_folder(bad_name, mode, none);
      CO_ASSERT_TRUE(!refused);
      // The refusal crosses HTTP as a 400 with an error string and has to arrive with its wording
      // unchanged.
      EXPECT_EQ(refused.error().message(), "Érvénytelen mappanév");

      CO_ASSERT_OK(co_await second.sync_now());
      CO_ASSERT_OK(co_await second.toggle_pause());
      std::optional<std::string> device = "renamed";
      auto settings = co_await second.update_settings(device, std::nullopt, std::nullopt);
      CO_ASSERT_TRUE(!settings);
      // Settings cannot be changed through the bridge. rfind with position 0 tests for a prefix,
      // so the rest of the message is free to vary.
      EXPECT_EQ(settings.error().message().rfind("A v0.5.6 híd módban", 0), 0u);

      // A new key travels to the first service, which restarts its engine with it.
      std::optional<std::string> no_key;
      // No key together with generate set to true asks for a new one, which the test cannot know
      // in advance. It therefore compares the two services with each other.
      auto key = co_await second.set_key(no_key, true);
      CO_ASSERT_OK(key);
      EXPECT_TRUE(key->changed);
      auto after = co_await first.dashboard();
      EXPECT_EQ(after.key, key->key);

      // The first service goes away: the dashboard says so, and a reload takes over the engine.
      server.reset();
      auto gone = co_await second.dashboard();
      EXPECT_EQ(gone.engine_mode, "bridged_disconnected");
      CO_ASSERT_TRUE(gone.last_error.has_value());
      EXPECT_EQ(gone.last_error->rfind("Bridge error: ", 0), 0u);
      // Both services use the same settings folder, so the first is stopped before the second
      // reloads and starts an engine of its own.
      co_await first.shutdown();
      co_await second.reload();
      auto took_over = co_await second.mode_label();
      EXPECT_EQ(took_over, "embedded");
    };
    co_await checks();
    // Does nothing when the checks got far enough to reset the server themselves. After an early
    // exit it stops the handler before the service that answers for it is shut down.
    server.reset();
    co_await second.shutdown();
    // When the checks ran to their end, this is the second shutdown of the first service, so
    // shutdown has to accept being called twice.
    co_await first.shutdown();
  });
}

}  // namespace
}  // namespace varmello::sync
