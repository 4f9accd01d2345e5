// The service started in the test process: the transfer event socket, graceful shutdown, the
// shared state, audit events and the local API proxy.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/clock.h"
#include "base/eventually_test_support.h"
#include "base/log.h"
#include "base/syscall.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/background_loops.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/local_proxy.h"
#include "daemon/core/machine_label.h"
#include "daemon/http/extract.h"
#include "testing/network_namespace.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace testing;
using base::testing::eventually;

// A folder of `count` files of 64 KiB spread over a few subfolders.
void make_tree(const fs::path& root, int count) {
  const std::string content(64 * 1024, 'q');
  for (int i = 0; i < count; ++i) {
    const fs::path file = root / ("part-" + std::to_string(i % 4)) / ("file-" + std::to_string(i));
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content << i;
  }
}

core::CreateTransferRequest copy_request(const fs::path& source, const fs::path& dest) {
  return core::CreateTransferRequest{.sources = {source.string()},
                                     .dest_dir = "local://" + dest.string()};
}

asio::awaitable<core::TransferJob> run_job_to_end(AppState& state,
                                                  core::CreateTransferRequest request) {
  auto started = co_await state.transfers.start_job_with_context(request, std::nullopt,
                                                                 std::nullopt, std::nullopt);
  EXPECT_TRUE(started) << started.error();
  const std::string id = started ? started->id : "";
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int i = 0; i < 2000; ++i) {
    auto job = co_await state.transfers.get_job(id);
    if (job && job->status != core::TransferJobStatus::queued &&
        job->status != core::TransferJobStatus::running) {
      co_return *job;
    }
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return core::TransferJob{};
}

class DaemonTest : public ::testing::Test {
 protected:
  fs::path config_dir() const { return dir_.path() / "config"; }
  TempDir dir_;
};

TEST_F(DaemonTest, EventSocketRelaysTheEventsOfARealCopyJob) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  make_tree(dir_.path() / "source", 40);
  fs::create_directories(dir_.path() / "dest");

  WebSocketClient client(service.port(), "/ws", service.token());
  const core::TransferJob job = service.run(
      run_job_to_end(service.state(), copy_request(dir_.path() / "source", dir_.path() / "dest")));
  ASSERT_EQ(job.status, core::TransferJobStatus::completed);

  std::size_t frames = 0;
  bool saw_completion = false;
  while (!saw_completion) {
    std::optional<std::string> frame = client.read();
    ASSERT_TRUE(frame) << "no completion frame after " << frames << " frames";
    auto event = nlohmann::json::parse(*frame);
    ASSERT_EQ(event["type"], "job_updated");
    EXPECT_EQ(event["job"]["id"], job.id);
    saw_completion = event["job"]["status"] == "completed";
    ++frames;
  }
  EXPECT_GT(frames, 1u);
  EXPECT_TRUE(fs::exists(dir_.path() / "dest" / "source" / "part-3" / "file-39"));

  // Deleting the job is relayed too.
  auto deleted = service.run(service.state().transfers.delete_job(job.id));
  ASSERT_TRUE(deleted) << deleted.error();
  std::optional<std::string> frame;
  do {
    frame = client.read();
    ASSERT_TRUE(frame);
  } while (nlohmann::json::parse(*frame)["type"] != "job_deleted");
  EXPECT_EQ(*frame, R"({"type":"job_deleted","job_id":")" + job.id + "\"}");

  // Without the token there is no upgrade.
  EXPECT_EQ(http_request(service.port(), "GET", "/ws",
                         {{"connection", "upgrade"},
                          {"upgrade", "websocket"},
                          {"sec-websocket-version", "13"},
                          {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}})
                .status,
            401u);
}

// The descriptors this process holds open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The page opens "/ws" again on every reload: a session whose client went, with a close frame
// or without, ends at once and gives its connection and descriptor back, without waiting for
// a transfer event. While they run, sessions count as open connections.
TEST_F(DaemonTest, EventSocketsWhoseClientWentGiveTheirConnectionsBack) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  ASSERT_TRUE(eventually([&] { return service.handle().open_connections() == 0; }));
  const std::size_t descriptors_before = open_descriptors();

  std::vector<std::unique_ptr<WebSocketClient>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::make_unique<WebSocketClient>(service.port(), "/ws", service.token()));
  }
  EXPECT_TRUE(eventually([&] { return service.handle().open_connections() == 20; }))
      << service.handle().open_connections();
  for (std::size_t i = 0; i < clients.size(); ++i) {
    if (i % 2 == 0) {
      clients[i]->close_with_frame();
    } else {
      clients[i]->close();
    }
  }
  EXPECT_TRUE(eventually([&] { return service.handle().open_connections() == 0; }))
      << service.handle().open_connections();

  for (int i = 0; i < 300; ++i) {
    WebSocketClient client(service.port(), "/ws", service.token());
    if (i % 2 == 0) {
      client.close_with_frame();
    } else {
      client.close();
    }
  }
  clients.clear();
  EXPECT_TRUE(eventually([&] {
    return service.handle().open_connections() == 0 && open_descriptors() <= descriptors_before + 4;
  })) << service.handle().open_connections()
      << " connections, " << open_descriptors() << " descriptors (" << descriptors_before
      << " before)";
}

TEST_F(DaemonTest, ClientThatFallsBehindGetsEveryCurrentJob) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  AppState& state = service.state();
  make_tree(dir_.path() / "a", 3);
  make_tree(dir_.path() / "b", 3);
  const core::TransferJob older =
      service.run(run_job_to_end(state, copy_request(dir_.path() / "a", dir_.path() / "out-a")));
  const core::TransferJob newer =
      service.run(run_job_to_end(state, copy_request(dir_.path() / "b", dir_.path() / "out-b")));
  ASSERT_EQ(newer.status, core::TransferJobStatus::completed);

  WebSocketClient client(service.port(), "/ws", service.token());
  // Once a frame arrives, the socket's session is subscribed.
  ASSERT_TRUE(eventually([&] {
    state.transfers.emit_job_updated(older);
    return client.read(std::chrono::milliseconds(100)).has_value();
  }));
  while (client.read(std::chrono::milliseconds(200))) {
  }

  // The connection's only thread is held while 600 events go past: the session falls behind.
  std::promise<void> release;
  std::promise<void> held;
  asio::post(service.connection_context(), [&] {
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  for (int i = 0; i < 600; ++i) state.transfers.emit_job_updated(older);
  release.set_value();

  std::vector<std::string> ids;
  while (auto frame = client.read(std::chrono::milliseconds(1000))) {
    auto event = nlohmann::json::parse(*frame);
    ASSERT_EQ(event["type"], "job_updated");
    ids.push_back(event["job"]["id"]);
  }
  // Every current job, newest first, then the 512 events the channel still held.
  ASSERT_EQ(ids.size(), 2u + 512u);
  EXPECT_EQ(ids[0], newer.id);
  EXPECT_EQ(ids[1], older.id);
  EXPECT_EQ(std::count(ids.begin() + 2, ids.end(), older.id), 512);
}

TEST_F(DaemonTest, ShutdownFinishesRequestsInFlightAndStopsTheLoops) {
  StopFlag gate;
  std::atomic<bool> handler_entered = false;
  std::atomic<bool> loop_ended = false;
  DaemonOptions options;
  options.routes = service_route_table();
  options.routes->get("test_slow", "/api/test/slow",
                      [&](AppState&, http::Request&) -> asio::awaitable<http::Response> {
                        handler_entered = true;
                        co_await gate.wait();
                        co_return http::text_response(200, "finished");
                      });
  options.loops = std::vector<BackgroundLoop>{
      {.name = "test_loop", .run = [&](AppState, StopFlag stop) -> asio::awaitable<void> {
         co_await stop.wait();
         loop_ended = true;
       }}};
  InProcessService service(config_dir(), std::move(options));
  ASSERT_TRUE(service.started()) << service.start_error();

  HttpReply slow;
  std::thread client([&] {
    slow =
        http_request(service.port(), "GET", "/api/test/slow", {{"x-varmello-token", "test-token"}});
  });
  if (!eventually([&] { return handler_entered.load(); })) {
    gate.raise();
    client.join();
    FAIL() << "the slow handler was not reached: " << slow.status << " " << slow.body;
  }
  service.handle().shutdown();
  service.handle().shutdown();  // a second call does nothing more
  // No new connection is taken, the loops are told to stop, and the request in flight goes on.
  EXPECT_TRUE(
      eventually([&] { return http_request(service.port(), "GET", "/api/health").status == 0; }));
  EXPECT_TRUE(eventually([&] { return loop_ended.load(); }));
  EXPECT_FALSE(service.handle().wait_stopped(std::chrono::milliseconds(50)));
  gate.raise();
  client.join();
  EXPECT_EQ(slow.status, 200u);
  EXPECT_EQ(slow.body, "finished");
  EXPECT_TRUE(service.handle().wait_stopped(std::chrono::seconds(20)));
}

TEST_F(DaemonTest, TheLoopsUseOfTheDataKeyLeavesTheAutoLockRunning) {
  auto state = build_app_state(DaemonConfig::under(config_dir()), nullptr, nullptr);
  ASSERT_TRUE(state) << state.error();
  base::ManualClock clock(1'800'000'000'000);
  auto vault = vault::VaultManager::open(dir_.path() / "vault", {.clock = &clock});
  ASSERT_TRUE(vault) << vault.error();
  state->vault = std::move(*vault);
  ASSERT_TRUE(state->vault.init("correct horse"));  // unlocked, auto-lock after 15 minutes

  // A loop that reads the key, as a poller reads its stored token, ten minutes later.
  std::atomic<bool> key_read = false;
  const std::vector<BackgroundLoop> loops{
      {.name = "key_reader", .run = [&](AppState loop_state, StopFlag) -> asio::awaitable<void> {
         key_read = loop_state.vault.clone().current_dek().has_value();
         co_return;
       }}};
  clock.advance(std::chrono::minutes(10));
  asio::io_context context;
  RunningLoops running =
      RunningLoops::start(context.get_executor(), loops, *state, IsolatedMode::off);
  context.run();  // until the loop has returned
  ASSERT_TRUE(key_read);
  EXPECT_EQ(running.running(), 0u);

  // Fifteen minutes after the user's last use the vault is locked, whatever the loop did.
  clock.advance(std::chrono::minutes(5));
  EXPECT_FALSE(state->vault.is_unlocked());
}

TEST_F(DaemonTest, AutomaticBindFallsBackToAnEphemeralPort) {
  // Hold 47831 and 47832 ourselves: the automatic value then ends on an ephemeral port. Both lie
  // in the machine's ephemeral range, so while other tests run either is now and then some
  // connection's local port, left in TIME_WAIT for a minute, or a parallel test's service holds
  // one: the test runs in a network namespace of its own, where no other program has sockets.
  // Without namespaces (not root, no `ip`) it waits on the machine's loopback until it holds both.
  const auto walk = [&] {
    asio::io_context context;
    std::vector<asio::ip::tcp::acceptor> held;
    for (std::uint16_t port : {47831, 47832}) {
      asio::ip::tcp::acceptor acceptor(context);
      const auto hold = [&] {
        boost::system::error_code failed;
        if (acceptor.is_open()) acceptor.close(failed);
        acceptor.open(asio::ip::tcp::v4(), failed);
        if (!failed) {
          acceptor.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), failed);
        }
        if (!failed) acceptor.listen(asio::socket_base::max_listen_connections, failed);
        return !failed;
      };
      ASSERT_TRUE(eventually(hold, std::chrono::seconds(120)))
          << "port " << port << " stayed taken";
      held.push_back(std::move(acceptor));
    }
    InProcessService service(config_dir(), {}, "test-token", "auto:47831");
    ASSERT_TRUE(service.started()) << service.start_error();
    EXPECT_NE(service.port(), 47831);
    EXPECT_NE(service.port(), 47832);
    EXPECT_EQ(
        http_request(service.port(), "GET", "/api/health", {{"x-varmello-token", "test-token"}})
            .status,
        200u);
  };
  auto ran = varmello::testing::run_in_own_namespace_if_possible(walk);
  ASSERT_TRUE(ran) << ran.error();
}

TEST_F(DaemonTest, AutomaticValueIsExact) {
  // With a space in front it is an address like any other, and not a valid one.
  InProcessService service(config_dir(), {}, "test-token", " auto:47831");
  ASSERT_FALSE(service.started());
  EXPECT_NE(service.start_error().to_string().find("auto:47831"), std::string::npos)
      << service.start_error();
}

// A listener the user put beyond loopback keeps the walls of the network mode: in the local-only
// mode a sender outside the private networks gets no byte, a new connection is reset and one
// opened before the switch gets no answer to its next request; one on loopback is never judged.
TEST_F(DaemonTest, BeyondLoopbackTheLocalOnlyModeLeavesOutsideSendersUnanswered) {
  auto gate = std::make_shared<ModeGate>();
  struct Case {
    std::string bind;
    bool stranger_answered;
  };
  for (const Case& c : {Case{"0.0.0.0:0", false}, Case{"127.0.0.1:0", true}}) {
    SCOPED_TRACE(c.bind);
    InProcessService service(config_dir() / c.bind, {}, "test-token", c.bind);
    ASSERT_TRUE(service.started()) << service.start_error();
    // The service installs its own gate as it starts; the test's replaces it from here.
    ScopedEgressGate installed(gate);
    gate->set_local_only(false);
    RawHttpClient open_before("127.0.0.2", service.port());
    EXPECT_TRUE(open_before.get("/api/health").bytes.starts_with("HTTP/1.1 "));
    gate->set_local_only(true);
    for (auto stranger : {open_before.get("/api/health"),
                          RawHttpClient("127.0.0.2", service.port()).get("/api/health")}) {
      EXPECT_EQ(stranger.bytes.starts_with("HTTP/1.1 "), c.stranger_answered) << stranger.bytes;
      if (!c.stranger_answered) {
        EXPECT_EQ(stranger.bytes, "");
        EXPECT_TRUE(stranger.ended);
      }
    }
    EXPECT_TRUE(RawHttpClient("127.0.0.1", service.port())
                    .get("/api/health")
                    .bytes.starts_with("HTTP/1.1 "));
  }
}

// The temporary files that writers killed in an earlier run left in the configuration folder
// are removed at start; a file some writer still holds locked stays, and so does anything else.
TEST_F(DaemonTest, StartRemovesTheTemporaryFilesOfKilledWriters) {
  const std::vector<fs::path> leftovers = {
      config_dir() / "vurad-profile.json.0123456789abcdef.tmp",
      config_dir() / "profiles" / "registry.json.fedcba9876543210.tmp",
      config_dir() / "profiles" / "a_1234" / "history" / "1_manual-save.json.00aa11bb22cc33dd.tmp",
      config_dir() / "workspaces" / "default.json.tmp",
      config_dir() / "locales" / "hu.json.tmp",
  };
  const fs::path held = config_dir() / "terms_acceptance.json.1111222233334444.tmp";
  const fs::path other = config_dir() / "notes.tmp";
  for (const fs::path& path : leftovers) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "half a file";
  }
  std::ofstream(held) << "in progress";
  std::ofstream(other) << "not ours";
  base::UniqueFd holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(holder.valid());
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);

  InProcessService service(config_dir(), {}, "test-token");
  ASSERT_TRUE(service.started()) << service.start_error();
  for (const fs::path& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(DaemonTest, EmptyTokenIsRefused) {
  // An empty token would switch the token check off for every route.
  InProcessService service(config_dir(), {}, "");
  ASSERT_FALSE(service.started());
  EXPECT_EQ(service.start_error().message(), "API token must not be empty");
}

// The configuration folder holds the service's settings, keys and tokens: one the start makes
// is the owner's alone, with missing parents made on the way; one that exists keeps its mode.
TEST_F(DaemonTest, ConfigurationFolderMadeAtStartIsTheOwnersAlone) {
  const auto mode_of = [](const fs::path& path) {
    auto info = base::sys::stat(path);
    return info ? (info->st_mode & 07777) : 0u;
  };
  const fs::path fresh = dir_.path() / "parent" / "fresh";
  {
    InProcessService service(fresh, {}, "test-token");
    ASSERT_TRUE(service.started()) << service.start_error();
    EXPECT_EQ(mode_of(fresh), 0700u);
  }
  const fs::path existing = dir_.path() / "existing";
  fs::create_directories(existing);
  ASSERT_EQ(::chmod(existing.c_str(), 0750), 0);
  InProcessService service(existing, {}, "test-token");
  ASSERT_TRUE(service.started()) << service.start_error();
  EXPECT_EQ(mode_of(existing), 0750u);
}

// Without executors from the caller (as the desktop program starts it), the service runs its
// connections on io_contexts of its own, never on the threads of the context it started on.
TEST_F(DaemonTest, ConnectionsRunOnTheServicesOwnContextsByDefault) {
  std::mutex mutex;
  std::set<std::thread::id> handler_threads;
  DaemonOptions options;
  options.routes = service_route_table();
  options.routes->get("test_thread", "/api/test/thread",
                      [&](AppState&, http::Request&) -> asio::awaitable<http::Response> {
                        std::lock_guard guard(mutex);
                        handler_threads.insert(std::this_thread::get_id());
                        co_return http::text_response(200, "here");
                      });
  asio::io_context context;
  auto guard = asio::make_work_guard(context);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { context.run(); });
  std::set<std::thread::id> service_threads;
  for (const std::thread& thread : threads) service_threads.insert(thread.get_id());

  DaemonConfig config = DaemonConfig::under(config_dir());
  config.bind = "127.0.0.1:0";
  config.isolated = true;
  config.api_token = "test-token";
  std::promise<base::Result<DaemonHandle>> result;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        result.set_value(co_await start_daemon(std::move(config), std::move(options)));
      },
      asio::detached);
  std::optional<base::Result<DaemonHandle>> started(result.get_future().get());
  ASSERT_TRUE(*started) << started->error();
  DaemonHandle& handle = **started;
  for (int i = 0; i < 8; ++i) {
    const HttpReply reply = http_request(handle.local_addr.port, "GET", "/api/test/thread",
                                         {{"x-varmello-token", "test-token"}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "here");
  }
  handle.shutdown();
  EXPECT_TRUE(handle.wait_stopped(std::chrono::seconds(20)));
  started.reset();
  guard.reset();
  context.stop();
  for (auto& thread : threads) thread.join();
  ASSERT_FALSE(handler_threads.empty());
  for (const std::thread::id& id : handler_threads) EXPECT_FALSE(service_threads.contains(id));
}

TEST_F(DaemonTest, StateIsSharedByCopiesAndKnowsItsPort) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  EXPECT_EQ(service.state().port->load(), service.port());
  EXPECT_EQ(service.handle().base_url, "http://127.0.0.1:" + std::to_string(service.port()));
  EXPECT_EQ(service.handle().sync_mode, "disabled");
  EXPECT_EQ(service.handle().node_id, "");
  EXPECT_TRUE(service.state().transfers.has_journal());

  AppState copy = service.state();
  copy.pass_inbox->put(core::PassIntentPayload{.app_id = "varmello", .action = "copy"});
  auto shared = service.state().pass_inbox->read("varmello", core::InboxRead::peek);
  ASSERT_TRUE(shared.has_value());
  EXPECT_EQ(shared->action, "copy");

  // A message sent before anyone listens is dropped; a subscriber sees the later ones.
  EXPECT_EQ(service.state().local_events->send("{}"), 0u);
  auto receiver = service.handle().subscribe_talk_events();
  EXPECT_EQ(service.state().local_events->send(R"({"n":1})"), 1u);
  auto received = receiver.try_recv();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received.value(), R"({"n":1})");
}

TEST_F(DaemonTest, UnusableTransferJournalFallsBackToMemory) {
  fs::create_directories(config_dir() / "vault");
  std::ofstream(config_dir() / "vault" / "transfers") << "a file where the folder should be";
  const fs::path log_file = dir_.path() / "service.log";
  ASSERT_TRUE(base::setup_logging({.to_stderr = false, .file = log_file}));
  InProcessService service(config_dir());
  ASSERT_TRUE(base::setup_logging({}));
  ASSERT_TRUE(service.started()) << service.start_error();
  EXPECT_FALSE(service.state().transfers.has_journal());
  std::ifstream in(log_file);
  const std::string logged(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(logged.find("transfer journal unavailable, jobs kept in memory only"),
            std::string::npos)
      << logged;
  make_tree(dir_.path() / "source", 2);
  const core::TransferJob job = service.run(
      run_job_to_end(service.state(), copy_request(dir_.path() / "source", dir_.path() / "dest")));
  EXPECT_EQ(job.status, core::TransferJobStatus::completed);
}

TEST_F(DaemonTest, AuditEventsCarryActorAndCompletedDetails) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  vault::VaultManager& vault = service.state().vault;
  const std::string machine = local_machine_label();

  struct Case {
    nlohmann::json details;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {nullptr, R"({"machine":")" + machine + R"(","user":"local-operator","value":null})"},
      {nlohmann::json::object(), R"({"machine":")" + machine + R"(","user":"local-operator"})"},
      {nlohmann::json::array({1, 2}),
       R"({"machine":")" + machine + R"(","user":"local-operator","value":[1,2]})"},
      {{{"user", "caller"}, {"note", "kept"}},
       R"({"machine":")" + machine + R"(","note":"kept","user":"caller"})"},
  };
  for (const auto& [details, stored] : cases) {
    SCOPED_TRACE(stored);
    service.run(record_audit_event(vault, "vault_locked", "vault", details));
    auto entries = vault::list_audit_chain_filtered(vault, 1, std::nullopt, std::nullopt);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().actor, "local-operator@" + machine);
    EXPECT_EQ(entries->front().action, "vault_locked");
    EXPECT_EQ(entries->front().detail_json, stored);
  }
  auto verified = vault::verify_audit_chain(vault);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_TRUE(verified->valid);
  EXPECT_EQ(verified->total_entries, cases.size());
}

TEST_F(DaemonTest, FailedAuditAppendIsLoggedAndTheCallerGoesOn) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  // A trigger in the database refuses every new audit entry.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((config_dir() / "vault" / "catalog.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit_chain "
                         "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const fs::path log_file = dir_.path() / "service.log";
  ASSERT_TRUE(base::setup_logging({.to_stderr = false, .file = log_file}));
  service.run(record_audit_event(service.state().vault, "vault_locked", "vault", nullptr));
  ASSERT_TRUE(base::setup_logging({}));
  std::ifstream in(log_file);
  const std::string logged(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(logged.find("audit event not recorded"), std::string::npos) << logged;
  EXPECT_NE(logged.find("action=vault_locked"), std::string::npos) << logged;
  EXPECT_NE(logged.find("refused by test"), std::string::npos) << logged;
}

TEST(ProxyPathRule, OnlyPathsInsideTheApi) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/api/health", true},
      {"/api/vfs/list?path=/etc/../x", true},  // the query is not a path
      {"/API/health", false},
      {"/ws", false},
      {"api/health", false},
      {"/api/../x", false},
      {"/api/./health", false},
      {"/api/%2e%2e/x", false},
      {"/api/%2E./x", false},
      {"/api/a%2fb", false},
      {"/api/a%5c..%5cb", false},
      {"/api/a\\b", false},
      {"/api/files/..", false},
  };
  for (const auto& [path, allowed] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(proxy_path_allowed(path), allowed);
  }
}

TEST_F(DaemonTest, ProxyCallsTheRunningService) {
  InProcessService service(config_dir());
  ASSERT_TRUE(service.started()) << service.start_error();
  const std::string base_url = service.handle().base_url;
  auto call = [&](std::string url, std::string token, std::string method, std::string path) {
    return service.run(proxy_local_api(std::move(url), std::move(token), std::move(method),
                                       std::move(path), std::nullopt));
  };

  ProxyResult health = call(base_url + "//", service.token(), " get ", "/api/health");
  ASSERT_TRUE(std::holds_alternative<ProxyAnswer>(health));
  EXPECT_EQ(std::get<ProxyAnswer>(health).status, 200);
  EXPECT_EQ(std::get<ProxyAnswer>(health).body,
            R"({"engine":"quendrial-daemon","ok":true,"version":"2.32.0"})");

  ProxyResult refused = call(base_url, "wrong", "GET", "/api/health");
  ASSERT_TRUE(std::holds_alternative<ProxyAnswer>(refused));
  EXPECT_EQ(std::get<ProxyAnswer>(refused).status, 401);
  EXPECT_EQ(std::get<ProxyAnswer>(refused).body, "Unauthorized");

  EXPECT_EQ(std::get<std::string>(call(base_url, service.token(), "GET", "/api/../x")),
            "Only /api/* paths may be proxied");
  EXPECT_EQ(std::get<std::string>(call(base_url, service.token(), "", "/api/health")),
            "Invalid HTTP method '': invalid HTTP method");
  EXPECT_EQ(std::get<std::string>(call(base_url, service.token(), "GE T", "/api/health")),
            "Invalid HTTP method 'GE T': invalid HTTP method");
  // A line break in the token would start a header of the caller's choosing: nothing is sent.
  ProxyResult injected = call(base_url, service.token() + "\r\nX-Extra: 1", "GET", "/api/health");
  ASSERT_TRUE(std::holds_alternative<std::string>(injected));
  EXPECT_EQ(std::get<std::string>(injected),
            "Local daemon proxy failed: the token is not a valid header value");

  // Nothing listens on a port that was just freed.
  std::uint16_t free_port = 0;
  {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(
        context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    free_port = acceptor.local_endpoint().port();
  }
  ProxyResult failed =
      call("http://127.0.0.1:" + std::to_string(free_port), "t", "GET", "/api/health");
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_TRUE(std::get<std::string>(failed).starts_with("Local daemon proxy failed: "))
      << std::get<std::string>(failed);
}

}  // namespace
}  // namespace varmello::daemon
