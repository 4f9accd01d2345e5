// The sync routes driving a real embedded engine (on the in-memory peer network) in a sandbox:
// each route changes the engine's state, its folder or its settings as it says, and the older
// service's paths answer like the current ones.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <thread>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/router.h"
#include "sync/service/sync_service_test_support.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using base::testing::eventually;
using testing::error_of;
using testing::json_of;

// Requests go through the service's router on the engine's own long-lived io_context, as the
// service's connections do (a context that stops between requests would strand the engine's
// completions).
class SyncRoutesTest : public sync::test_support::ServiceSandboxTest {
 protected:
  // The engine thread starts first, and the work guard keeps run() from returning while nothing is
  // queued. The state comes before the router, which works on that same object: a service put into
  // the state later is seen by the routes.
  void SetUp() override {
    ServiceSandboxTest::SetUp();
    engine_thread_ = std::thread([this] { engine_context_.run(); });
    DaemonConfig config = DaemonConfig::under(root() / "config");
    config.api_token = std::string(testing::kRouteTestToken);
    auto state = build_app_state(config, nullptr, nullptr);
    ASSERT_TRUE(state) << state.error();
    state_.emplace(std::move(*state));
    auto router = build_router(service_route_table(), *state_,
                               RouterSettings{.api_token = std::string(testing::kRouteTestToken)});
    ASSERT_TRUE(router) << router.error();
    router_.emplace(std::move(*router));
  }
  // The order matters: the shutdown needs the engine thread still running, the guard must go
  // before the join or run() would never return, and the router goes before the state it works on.
  void TearDown() override {
    // Tests that start no service leave this null and have nothing to shut down.
    if (service_) {
      asio::co_spawn(engine_context_, service_->shutdown(), asio::use_future).get();
    }
    work_.reset();
    engine_thread_.join();
    router_.reset();
    state_.reset();
    ServiceSandboxTest::TearDown();
  }
  // An embedded engine: the bridge port is the service's own, so nothing is probed.
  void start_engine() {
    std::uint16_t port = sync::test_support::unused_port();
    auto options = options_for("me", port);
    // The service is wrapped in an optional because co_spawn has to default-construct a result
    // when the coroutine throws. The future blocks the test thread until the start has finished.
    auto started = asio::co_spawn(
        engine_context_,
        [port, options = std::move(
                   options)]() mutable -> asio::awaitable<std::optional<sync::SyncService>> {
          co_return co_await sync::SyncService::start(port, std::move(options));
        },
        asio::use_future);
    service_ = std::make_shared<sync::SyncService>(*started.get());
    // The state and the fixture share one service, so TearDown can shut down the very engine the
    // routes were using.
    state_->sync = service_;
    wait_until_online();
  }
  // A reload that stops an engine still loading its state can leave it hanging (seen under load:
  // the engine's state load resumes on the blocking pool and never finishes), so every step that
  // restarts the engine waits for the new one to be online first.
  void wait_until_online() {
    // Polls the dashboard route for up to 20 seconds. Both conditions are needed, as the mode
    // alone does not tell that the engine has finished loading.
    ASSERT_TRUE(eventually(
        [&] {
          auto now = dashboard();
          return now["engine_mode"] == "embedded" &&
                 now["status"]["state_label"].get<std::string>().starts_with("Online");
        },
        std::chrono::seconds(20)));
  }
  // Sends one request through the router and blocks until it is answered. It must be called from
  // the test thread: on the engine thread the wait would hold up the coroutine it waits for.
  http::Response call(http::Method method, std::string target, std::string body = {}) {
    http::Headers headers{{"authorization", "Bearer " + std::string(testing::kRouteTestToken)}};
    // The JSON content type goes only with a body, so a route that takes none is called as a bare
    // POST.
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    // The lambda shares ownership of the request, which the router receives by reference and needs
    // until its coroutine ends.
    auto request = std::make_shared<http::Request>(method, std::move(target), std::move(headers),
                                                   std::move(body));
    auto answered = asio::co_spawn(
        engine_context_,
        [this, request]() -> asio::awaitable<std::optional<http::Response>> {
          co_return co_await router_->handle(*request);
        },
        asio::use_future);
    return *answered.get();
  }
  http::Response get(std::string target) { return call(http::Method::get, std::move(target)); }
  http::Response post(std::string target, const nlohmann::json& body) {
    return call(http::Method::post, std::move(target), body.dump());
  }
  http::Response put(std::string target, const nlohmann::json& body) {
    return call(http::Method::put, std::move(target), body.dump());
  }
  nlohmann::json dashboard() { return json_of(get("/api/sync/dashboard")); }
  fs::path sync_dir() { return dashboard()["sync_dir"].get<std::string>(); }
  fs::path permissions_file() { return settings_dir("me") / "permissions.json"; }
  // Gives null when the dashboard has no such folder, so callers polling for it must test for null
  // before reading its fields.
  nlohmann::json folder_entry(const std::string& name) {
    // The dashboard is held in a local because the loop refers into it; looping over a member of
    // the temporary would leave the reference dangling.
    nlohmann::json now = dashboard();
    for (const auto& folder : now["folders"]) {
      if (folder["name"] == name) return folder;
    }
    return nullptr;
  }
  // A chain that cannot be listed counts as 0, so an expected entry is then reported as missing.
  std::size_t audit_count(std::string_view action) {
    auto entries = vault::list_audit_chain_filtered(state_->vault, 100, action, std::nullopt);
    return entries ? entries->size() : 0;
  }

  asio::io_context engine_context_;
  // Declared after the context, since members are initialized in this order and the guard needs
  // the context's executor.
  asio::executor_work_guard<asio::io_context::executor_type> work_{engine_context_.get_executor()};
  std::thread engine_thread_;
  // Also held by state_->sync once a test has set it.
  std::shared_ptr<sync::SyncService> service_;
  std::optional<AppState> state_;
  std::optional<http::Router> router_;
};

// No service is put into the state, so each route works on the disabled one. Reload differs from
// the others: it answers with the dashboard instead of a refusal.
TEST_F(SyncRoutesTest, WithSyncSwitchedOffEveryRouteRefusesAndTheDashboardSaysSo) {
  // Hungarian for "The P2P sync module is currently switched off".
  const std::string off = "A P2P szinkronizáló modul jelenleg ki van kapcsolva";
  EXPECT_EQ(dashboard()["engine_mode"], "disabled");
  EXPECT_EQ(json_of(call(http::Method::post, "/api/sync/reload"))["engine_mode"], "disabled");
  // A null marks a route called without a body. The other bodies must be readable, or the request
  // would fail before it reaches the service; for the key route an empty object is enough, because
  // its key is optional.
  const std::pair<std::string, nlohmann::json> posts[] = {
      {"/api/sync/now", nullptr},
      {"/api/toggle-pause", nullptr},
      {"/api/key/set", nlohmann::json::object()},
      {"/api/permissions/set", {{"folder", "a"}, {"mode", "local_only"}}},
      {"/api/folders/create", {{"name", "a"}, {"mode", "local_only"}}},
      {"/api/folders/rename", {{"old_name", "a"}, {"new_name", "b"}}},
      {"/api/trash/restore", {{"stamp", "s"}, {"rel_path", "a"}}},
  };
  for (const auto& [path, body] : posts) {
    SCOPED_TRACE(path);
    auto response = body.is_null() ? call(http::Method::post, path) : post(path, body);
    EXPECT_EQ(response.status, 400u);
    EXPECT_EQ(error_of(response), off);
  }
  // The settings route takes PUT, so it cannot go through the table of POST requests.
  EXPECT_EQ(error_of(put("/api/sync/settings", nlohmann::json::object())), off);
}

// Each action is sent under both its current and its older path, which have to reach the same
// engine.
TEST_F(SyncRoutesTest, PauseAndSyncNowReachTheEngine) {
  start_engine();
  ASSERT_EQ(dashboard()["engine_mode"], "embedded");
  EXPECT_EQ(get("/api/dashboard").status, 200u);
  EXPECT_EQ(json_of(get("/api/dashboard"))["sync_dir"], dashboard()["sync_dir"]);

  // The body is not JSON, yet the request succeeds because this handler never reads it.
  EXPECT_EQ(call(http::Method::post, "/api/sync/toggle-pause", "anything").body, R"({"ok":true})");
  // Polled, since the answer may come before the status shows the change. The second toggle must
  // also wait for this, so that each state is seen on its own.
  EXPECT_TRUE(eventually([&] { return dashboard()["status"]["paused"] == true; }));
  EXPECT_EQ(call(http::Method::post, "/api/toggle-pause").body, R"({"ok":true})");
  EXPECT_TRUE(eventually([&] { return dashboard()["status"]["paused"] == false; }));
  EXPECT_EQ(call(http::Method::post, "/api/sync/now").body, R"({"ok":true})");
  EXPECT_EQ(call(http::Method::post, "/api/sync-now").body, R"({"ok":true})");
}

TEST_F(SyncRoutesTest, FoldersAreCreatedRenamedAndGivenRules) {
  start_engine();
  // From here on this local hides the fixture's root(): it is the sync folder, not the sandbox.
  fs::path root = sync_dir();
  // The name is cleaned before use: outer spaces and the trailing slash go and the backslash
  // becomes a slash, so " team\docs/ " ends up as "team/docs" on disk and in the rules.
  auto created =
      post("/api/sync/folders/create", {{"name", " team\\docs/ "}, {"mode", "local_only"}});
  ASSERT_EQ(created.status, 200u) << created.body;
  EXPECT_TRUE(fs::is_directory(root / "team" / "docs"));
  auto rules = nlohmann::json::parse(*base::read_file(permissions_file()));
  EXPECT_EQ(rules["rules"]["team/docs"], nlohmann::json({{"mode", "local_only"}}));
  // The folder list may lag behind the answer, so the entry can be null for a while.
  EXPECT_TRUE(eventually([&] {
    auto folder = folder_entry("team/docs");
    return !folder.is_null() && folder["visibility"]["mode"] == "local_only";
  }));

  // The rename creates the missing parents "archive" and "archive/2026", and the folder's rule
  // moves to the new path with its mode unchanged.
  auto renamed =
      post("/api/folders/rename", {{"old_name", "team/docs"}, {"new_name", "archive/2026/docs"}});
  ASSERT_EQ(renamed.status, 200u) << renamed.body;
  EXPECT_FALSE(fs::exists(root / "team" / "docs"));
  EXPECT_TRUE(fs::is_directory(root / "archive" / "2026" / "docs"));
  rules = nlohmann::json::parse(*base::read_file(permissions_file()));
  EXPECT_FALSE(rules["rules"].contains("team/docs"));
  EXPECT_EQ(rules["rules"]["archive/2026/docs"]["mode"], "local_only");

  // The rule is set on the parent "archive", which had none of its own; the rule for
  // "archive/2026/docs" is a separate entry.
  auto shared = post("/api/sync/permissions", {{"folder", "archive"},
                                               {"mode", "selected_peers"},
                                               {"allowed_peers", {"peer-a", "peer-b"}},
                                               {"read_only_peers", {"peer-b"}}});
  ASSERT_EQ(shared.status, 200u) << shared.body;
  rules = nlohmann::json::parse(*base::read_file(permissions_file()));
  EXPECT_EQ(rules["rules"]["archive"]["allowed_peers"], nlohmann::json({"peer-a", "peer-b"}));
  // The creation and the rename before this wrote no such event, so the count is exactly 1.
  EXPECT_EQ(audit_count("sync_permission_updated"), 1u);
  // The mode is accepted in capitals. Sharing with everyone is stored as the absence of a rule, so
  // the entry disappears, but the time of the change stays in rule_updated_at_ms.
  auto all = post("/api/permissions/set", {{"folder", "archive"}, {"mode", "SHARED_ALL"}});
  ASSERT_EQ(all.status, 200u);
  rules = nlohmann::json::parse(*base::read_file(permissions_file()));
  EXPECT_FALSE(rules["rules"].contains("archive"));
  EXPECT_TRUE(rules["rule_updated_at_ms"].contains("archive"));

  // The third name is only spaces and slashes, so nothing is left of it after cleaning; its
  // message is Hungarian for "Invalid folder name".
  const std::pair<nlohmann::json, std::string> refused[] = {
      {{{"name", ".git/x"}, {"mode", "shared_all"}}, "Ignored or reserved relative path: .git/x"},
      {{{"name", "a/../b"}, {"mode", "shared_all"}}, "Unsafe relative path rejected: a/../b"},
      {{{"name", " // "}, {"mode", "shared_all"}}, "Érvénytelen mappanév"},
  };
  for (const auto& [body, message] : refused) {
    SCOPED_TRACE(body.dump());
    auto response = post("/api/sync/folders/create", body);
    EXPECT_EQ(response.status, 400u);
    EXPECT_EQ(error_of(response), message);
  }
  EXPECT_EQ(
      error_of(post("/api/sync/folders/rename", {{"old_name", "missing"}, {"new_name", "x"}})),
      "A forrásmappa nem található: missing");
  // "archive/2026" exists since the rename above made it as a parent of "docs", so the target is
  // taken.
  EXPECT_EQ(error_of(post("/api/sync/folders/rename",
                          {{"old_name", "archive"}, {"new_name", "archive/2026"}})),
            "Már létezik ilyen nevű mappa vagy fájl: archive/2026");
  // A null mode fails while the body is read, hence 422 and not the 400 of a refusal by the
  // service.
  EXPECT_EQ(post("/api/sync/folders/create", {{"name", "x"}, {"mode", nullptr}}).status, 422u);
}

TEST_F(SyncRoutesTest, ATrashedFileIsRestored) {
  start_engine();
  fs::path root = sync_dir();
  // The file is put straight into the trash, laid out as stamp and then relative path, so no
  // deletion has to be synced first.
  write(root / ".varmello-trash" / "20260101-120000" / "docs" / "note.txt", "kept");
  auto restored =
      post("/api/trash/restore", {{"stamp", "20260101-120000"}, {"rel_path", "docs/note.txt"}});
  ASSERT_EQ(restored.status, 200u) << restored.body;
  EXPECT_EQ(*base::read_file(root / "docs" / "note.txt"), "kept");
  // A restore moves the file instead of copying it, which is why asking for the same file again
  // fails in the table below.
  EXPECT_FALSE(fs::exists(root / ".varmello-trash" / "20260101-120000" / "docs" / "note.txt"));

  // A stamp must be a single directory name: empty, ".." and one with a slash are refused. The
  // path must be relative, so "/etc/passwd" is refused too.
  const std::pair<nlohmann::json, std::string> refused[] = {
      {{{"stamp", ".."}, {"rel_path", "a"}}, "Invalid trash timestamp"},
      {{{"stamp", ""}, {"rel_path", "a"}}, "Invalid trash timestamp"},
      {{{"stamp", "s/t"}, {"rel_path", "a"}}, "Invalid trash timestamp"},
      {{{"stamp", "20260101-120000"}, {"rel_path", "docs/note.txt"}},
       "Trash file not found: 20260101-120000/docs/note.txt"},
      {{{"stamp", "20260101-120000"}, {"rel_path", "/etc/passwd"}},
       "Unsafe relative path rejected: /etc/passwd"},
  };
  for (const auto& [body, message] : refused) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(error_of(post("/api/sync/trash/restore", body)), message);
  }
}

TEST_F(SyncRoutesTest, KeyAndSettingsChangeTheEngine) {
  start_engine();
  std::string before = dashboard()["key"];
  // With neither a key nor "generate" in the body, the service makes a new key.
  auto generated = post("/api/sync/key", nlohmann::json::object());
  ASSERT_EQ(generated.status, 200u) << generated.body;
  auto answer = json_of(generated);
  EXPECT_EQ(answer["changed"], true);
  EXPECT_EQ(answer["restarting"], false);
  std::string key = answer["key"];
  EXPECT_NE(key, before);
  EXPECT_TRUE(key.starts_with("VL-"));
  // The new key is taken up by a restarted engine, so the dashboard is polled for it before the
  // wait for that engine to be online.
  EXPECT_TRUE(eventually([&] { return dashboard()["key"] == key; }));
  wait_until_online();
  EXPECT_EQ(audit_count("sync_key_rotated"), 1u);

  // The same key in another written form changes nothing.
  std::string typed = key;
  // Without its dashes and with spaces around it, the key is still recognized. The answer gives
  // the dashed form with "changed" false, and the route then writes no audit event, so the count
  // stays at 1.
  std::erase(typed, '-');
  auto same = json_of(post("/api/key/set", {{"key", "  " + typed + "  "}}));
  EXPECT_EQ(same["changed"], false);
  EXPECT_EQ(same["key"], key);
  EXPECT_EQ(audit_count("sync_key_rotated"), 1u);
  EXPECT_EQ(error_of(post("/api/sync/key", {{"key", "XX-1234-5678-9012-3456"}})),
            "Sync key must start with 'VL'");

  // The sync folder is left out of the body, as each of the settings is optional.
  auto settings =
      put("/api/sync/settings", {{"sync_interval_secs", 0}, {"device_name", "  laptop  "}});
  ASSERT_EQ(settings.status, 200u) << settings.body;
  // An interval of 0 is not taken as it stands: it becomes 3 seconds.
  EXPECT_TRUE(eventually([&] { return dashboard()["sync_interval_secs"] == 3; }));
  wait_until_online();
  // The sandbox names the device through the environment, which outranks the file.
  auto env_file = base::read_file(settings_dir("me") / ".env");
  ASSERT_TRUE(env_file);
  EXPECT_NE(env_file->find("laptop"), std::string::npos) << *env_file;
  EXPECT_EQ(json_of(call(http::Method::post, "/api/sync/reload"))["engine_mode"], "embedded");
}

// Sync switched on but held back until the terms are accepted: the reload route starts nothing
// (no endpoint, no key, no settings file); the acceptance starts the engine, and from then on
// the route restarts it.
TEST_F(SyncRoutesTest, TheReloadRouteStartsNoEngineBeforeTheTermsAreAccepted) {
  std::uint16_t port = sync::test_support::unused_port();
  // Prepared, not started: the service knows its port and options but runs no engine. The fixture
  // holds it too, so TearDown shuts down the engine that the acceptance starts.
  service_ = std::make_shared<sync::SyncService>(
      sync::SyncService::prepared(port, options_for("me", port)));
  state_->sync = service_;
  auto reloaded = json_of(call(http::Method::post, "/api/sync/reload"));
  EXPECT_EQ(reloaded["engine_mode"], "disabled");
  EXPECT_EQ(reloaded["key"], "");
  EXPECT_EQ(dashboard()["engine_mode"], "disabled");
  EXPECT_FALSE(fs::exists(settings_dir("me") / ".env"));
  // No peer endpoint has been bound up to here, which the dashboard's mode alone would not prove.
  EXPECT_EQ(binds_->load(), 0);

  // The reload route is not called between this and the wait, so it is the acceptance itself that
  // brings the engine up.
  ASSERT_EQ(post("/api/terms/accept", nlohmann::json::object()).status, 200u);
  wait_until_online();
  EXPECT_TRUE(fs::exists(settings_dir("me") / ".env"));
  EXPECT_EQ(json_of(call(http::Method::post, "/api/sync/reload"))["engine_mode"], "embedded");
  // The reload restarted the engine, so the test waits again before TearDown shuts it down.
  wait_until_online();
}

}  // namespace
}  // namespace varmello::daemon
