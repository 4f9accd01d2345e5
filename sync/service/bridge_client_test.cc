/*
 * Tests the client that probes, reads and posts to a sync service on loopback. Most tests start a
 * FakeBridge behind a TestServer, set a canned reply with answer(), make a client call inside
 * run_coroutine, then check both the client's result and what requests() recorded. Two tests use
 * raw sockets instead: a listener owned by another user, and one that never replies. A FakeBridge
 * has to be declared before its server, because the handler keeps a plain pointer to it.
 */
#include "sync/service/bridge_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

#include "base/file_io.h"
#include "base/json.h"
#include "base/json_value_nlohmann.h"
#include "daemon/http/http_test_support.h"
#include "net/net_test_support.h"
#include "sync/config/settings.h"
#include "sync/service/listener_owner.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace http = daemon::http;
using namespace std::chrono_literals;
using net::testing::run_coroutine;

// Spliced as a nested object into the dashboard texts below, so it has to stay a complete JSON
// object by itself.
const std::string kStatus =
    R"({"endpoint_id":"e1","connected_peers":0,"known_peers":1,"paused":false,)"
    R"("state_label":"Kész"})";
// Holds the keys that the probe test calls required, and no more. Tests that accept this body look
// for "/srv/sync" in the result, so the path and those checks have to change together.
const std::string kMinimalDashboard =
    R"({"status":)" + kStatus + R"(,"key":"VL-K","device_name":"old","sync_dir":"/srv/sync"})";

// A separately running sync service as seen from outside: canned answers per path, and a record
// of every request it received.
struct CannedReply {
  unsigned status = 200;
  std::string body;
  // Zero means that the reply goes out without starting a timer.
  std::chrono::milliseconds delay{0};
};

// One request, copied out into owned strings so that it outlives the http::Request. An absent
// token or content-type header is stored as an empty string, so a test cannot tell it from a
// header with an empty value.
struct SeenRequest {
  std::string method, path, token, content_type, body;
};

// Shared by the request handler and the test body; both reach the map and the record under the
// mutex.
struct FakeBridge {
  std::mutex mutex;
  std::map<std::string, CannedReply> replies;
  std::vector<SeenRequest> seen;

  // Replaces an earlier reply for the same path, which lets a loop of cases reuse one path and
  // change the reply before each call.
  void answer(const std::string& path, CannedReply reply) {
    std::lock_guard lock(mutex);
    replies[path] = std::move(reply);
  }
  // Hands out a copy taken under the lock. Requests that arrive later do not show up in it, so a
  // test has to call this again to see them.
  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

// Reads the body, records the request and picks the reply under the lock, then waits and answers.
// The request is recorded before the delay, so one whose client gives up waiting is still counted.
asio::awaitable<http::Response> serve_fake(FakeBridge* fake, http::Request& request) {
  auto body = co_await request.body();
  SeenRequest seen{std::string(request.method_name()), std::string(request.path()),
                   std::string(request.header("x-varmello-token").value_or("")),
                   std::string(request.header("content-type").value_or("")),
                   body ? std::string(*body) : std::string()};
  // A path without a canned reply gets 404 with an empty body; the "/api/nothing" post below
  // relies on this.
  CannedReply reply{404, "", 0ms};
  {
    // The inner block releases the lock before the timer is awaited. Held across that suspension,
    // it would block answer() and requests() for the whole delay, and the coroutine might resume
    // on a thread that does not own the mutex.
    std::lock_guard lock(fake->mutex);
    fake->seen.push_back(seen);
    if (auto found = fake->replies.find(seen.path); found != fake->replies.end()) {
      // Copied, not referenced, because the test may replace the map entry while this reply is
      // still waiting out its delay.
      reply = found->second;
    }
  }
  if (reply.delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, reply.delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
  // The content type is JSON even for a body such as "gateway down", so the client's "not json"
  // case is decided by the text and not by the header.
  co_return http::bytes_response("application/json", reply.body, reply.status);
}

// The lambda captures the pointer and does not own the fake. The tests declare the fake first and
// the server second, so the server is destroyed first.
http::RequestHandler fake_handler(FakeBridge* fake) {
  return [fake](http::Request& request) { return serve_fake(fake, request); };
}

class BridgeClientTest : public test_support::ServiceSandboxTest {
 protected:
  BridgeTarget target_for(std::uint16_t port) {
    BridgeOptions options;
    // The port has to be set before base_url() is called below, since the URL is built from the
    // options.
    options.port = port;
    return BridgeTarget{options.base_url(), "token-1234567890abcdef", options};
  }
  // The tests write their objects with nlohmann::json; the post functions are given the project's
  // own JSON value.
  base::json::Value body(const nlohmann::json& object) {
    return base::json::value_from_nlohmann(object);
  }
};

// Runs four replies through the probe and expects a bridge from the first alone: a missing key, a
// 401 with a good body and a late answer each count as no bridge. The 700 ms delay has to stay
// longer than the default probe_timeout, or the last case would turn into a success.
TEST_F(BridgeClientTest, ProbeTakesOnlyACompatibleAnswerInTime) {
  FakeBridge fake;
  http::testing::TestServer server(fake_handler(&fake));
  BridgeOptions options;
  options.port = server.port();
  struct Case {
    std::string name;
    CannedReply reply;
    bool bridged;
  };
  const Case cases[] = {
      {"required keys only", {200, kMinimalDashboard, 0ms}, true},
      {"no key",
       {200, R"({"status":)" + kStatus + R"(,"device_name":"d","sync_dir":"/s"})", 0ms},
       false},
      {"unauthorised", {401, kMinimalDashboard, 0ms}, false},
      {"too late", {200, kMinimalDashboard, 700ms}, false},
  };
  run_coroutine([&]() -> asio::awaitable<void> {
    for (const auto& [name, reply, bridged] : cases) {
      fake.answer("/api/dashboard", reply);
      Environment env = env_for("probe");
      // The first argument is the caller's own port. Here it is 1, which differs from the bridge
      // port in the options, so the probe goes ahead; the check after the loop passes the same
      // port for both.
      auto found = co_await probe_v056_bridge(1, options, env);
      EXPECT_EQ(found.has_value(), bridged) << name;
      if (found) {
        EXPECT_EQ(found->sync_dir, "/srv/sync");
        EXPECT_EQ(found->target.url, options.base_url());
        // The probe has to take its token from the settings folder of env. Loading it again here
        // must give the same value, not a newly made one.
        EXPECT_EQ(found->target.token, load_or_create_ui_token(env));
      }
    }
    // The service's own port is never probed.
    Environment env = env_for("probe");
    // The cases above have already left requests in the record, so the check compares the count
    // before and after rather than expecting zero.
    std::size_t before = fake.requests().size();
    auto own = co_await probe_v056_bridge(server.port(), options, env);
    EXPECT_FALSE(own);
    EXPECT_EQ(fake.requests().size(), before);
  });
  // Covers the probes that found no bridge as well, since their requests were recorded too.
  for (const auto& request : fake.requests()) EXPECT_FALSE(request.token.empty());
}

// The bridged dashboard is read only from a 2xx answer: a redirect or an error status with a
// dashboard body is a failure that names the status.
TEST_F(BridgeClientTest, TheDashboardIsTakenOnlyFromASuccessfulAnswer) {
  FakeBridge fake;
  http::testing::TestServer server(fake_handler(&fake));
  BridgeTarget target = target_for(server.port());
  // The three replies share one valid dashboard body, so the status alone can make the difference.
  // The 302 case also shows that a redirect is not treated as an answer.
  const std::vector<std::pair<unsigned, bool>> cases = {{200, true}, {302, false}, {401, false}};
  run_coroutine([&]() -> asio::awaitable<void> {
    for (const auto& [status, taken] : cases) {
      fake.answer("/api/dashboard", {status, kMinimalDashboard, 0ms});
      auto fetched = co_await fetch_bridged_dashboard(target);
      EXPECT_EQ(fetched.has_value(), taken) << status;
      if (fetched) {
        EXPECT_EQ(fetched->sync_dir, "/srv/sync");
      } else {
        // For the 302 reply, for example, the text "302" must appear somewhere in the error.
        EXPECT_NE(fetched.error().to_string().find(std::to_string(status)), std::string::npos)
            << fetched.error().to_string();
      }
    }
  });
}

// The token goes into a header: one that holds a line break would add headers of its own, so a
// request with such a token is never sent, and the probe finds no bridge.
TEST_F(BridgeClientTest, ATokenThatWouldBreakItsHeaderIsNeverSent) {
  FakeBridge fake;
  // These replies would let the calls succeed if a request got through, so the failures below have
  // to come from the client itself.
  fake.answer("/api/dashboard", {200, kMinimalDashboard, 0ms});
  fake.answer("/api/folders/create", {200, "{}", 0ms});
  fake.answer("/api/sync-now", {204, "", 0ms});
  http::testing::TestServer server(fake_handler(&fake));
  // Four control characters or pairs: CR LF, a lone LF, NUL and DEL. The NUL is added as a char to
  // a std::string, because a literal converted from a C string would end at it and leave an
  // ordinary token.
  const std::string tokens[] = {"token-1234567890abcdef\r\nx-injected: yes",
                                "token-1234567890abcdef\nx-injected: yes",
                                std::string("token-12345678") + '\0' + "90abcdef",
                                std::string("token-1234") + '\x7f' + "567890ab"};
  run_coroutine([&]() -> asio::awaitable<void> {
    for (const std::string& token : tokens) {
      BridgeTarget target = target_for(server.port());
      target.token = token;
      auto dashboard = co_await fetch_bridged_dashboard(target);
      EXPECT_FALSE(dashboard);
      std::string path = "/api/sync-now";
      auto nudged = co_await bridge_post_empty(target, path);
      EXPECT_FALSE(nudged);
      nlohmann::json object = {{"old_name", "a"}, {"new_name", "b"}};
      auto request_body = body(object);
      std::string create_path = "/api/folders/create";
      auto posted = co_await bridge_post_json(target, create_path, request_body);
      // Stops here on an unexpected success, because the next line reads error(), which a
      // successful result does not have.
      CO_ASSERT_TRUE(!posted);
      EXPECT_NE(posted.error().message().find("UI token"), std::string::npos)
          << posted.error().message();

      // The same token in the settings' token file: no bridge.
      Environment env = env_for("probe");
      // The probe reads its token from the settings folder and not from a target, so the bad token
      // is written into the file that env_for("probe") leads to, replacing the one from the round
      // before.
      std::filesystem::path file = settings_dir("probe") / "ui_token";
      std::filesystem::create_directories(file.parent_path());
      CO_ASSERT_TRUE(base::write_file(file, token).has_value());
      auto found = co_await probe_v056_bridge(1, target.options, env);
      EXPECT_FALSE(found);
    }
  });
  // Checked once after the loop: four tokens with four calls each make 16 attempts, and none may
  // have reached the server.
  EXPECT_TRUE(fake.requests().empty()) << fake.requests().size() << " requests reached the bridge";
}

// Checks how a reply turns into a result: the service's own error text where it is a string,
// otherwise the status line followed by the raw body. After that come the headers and body as
// sent, the key-set reply, and posts without a body.
TEST_F(BridgeClientTest, PostsCarryTheTokenAndFailuresCarryTheServicesWords) {
  FakeBridge fake;
  http::testing::TestServer server(fake_handler(&fake));
  auto target = target_for(server.port());
  struct Case {
    std::string name;
    CannedReply reply;
    // Looked for as a part of the message, so the client may put more text around it.
    std::string failure;  // empty: success
  };
  // The error key counts only with a failing status: 400 with a string gives that string, 500 with
  // the number 5 falls back to status and body, and 200 with an error key is a success. An empty
  // body with 200 fails, because this call expects JSON.
  const Case cases[] = {
      {"error string", {400, R"({"error":"Nincs ilyen mappa"})", 0ms}, "Nincs ilyen mappa"},
      {"error number",
       {500, R"({"error":5})", 0ms},
       R"(Bridge HTTP 500 Internal Server Error: {"error":5})"},
      {"not json", {502, "gateway down", 0ms}, "Bridge HTTP 502 Bad Gateway: gateway down"},
      {"ok with an error key", {200, R"({"error":"ignored"})", 0ms}, ""},
      {"ok without a body", {200, "", 0ms}, "EOF while parsing a value"},
  };
  run_coroutine([&]() -> asio::awaitable<void> {
    for (const auto& [name, reply, failure] : cases) {
      fake.answer("/api/folders/create", reply);
      nlohmann::json object = {
          {"name", "docs"}, {"mode", "shared_all"}, {"allowed_peers", nlohmann::json::array()}};
      auto request_body = body(object);
      std::string path = "/api/folders/create";
      auto result = co_await bridge_post_json(target, path, request_body);
      if (failure.empty()) {
        EXPECT_TRUE(result) << name << ": " << result.error();
      } else {
        CO_ASSERT_TRUE(!result);
        EXPECT_NE(result.error().message().find(failure), std::string::npos)
            << name << ": " << result.error().message();
      }
    }
    auto seen = fake.requests();
    CO_ASSERT_TRUE(!seen.empty());
    EXPECT_EQ(seen[0].token, target.token);
    EXPECT_EQ(seen[0].content_type, "application/json");
    // The keys come out in alphabetical order, not in the order written above, because
    // nlohmann::json keeps its objects sorted by key.
    EXPECT_EQ(seen[0].body, R"({"allowed_peers":[],"mode":"shared_all","name":"docs"})");

    // The key-set reply.
    fake.answer("/api/key/set", {200, "{}", 0ms});
    nlohmann::json key_object = {{"key", " k "}, {"generate", false}};
    auto key_body = body(key_object);
    // An empty object is a readable reply, so the call itself succeeds, but without an "ok" key
    // the result has ok as false. The second reply has "ok" and no key, which gives an empty key
    // and not an error.
    auto refused = co_await bridge_post_key_set(target, key_body);
    CO_ASSERT_OK(refused);
    EXPECT_FALSE(refused->ok);
    fake.answer("/api/key/set", {200, R"({"ok":true})", 0ms});
    auto accepted = co_await bridge_post_key_set(target, key_body);
    CO_ASSERT_OK(accepted);
    EXPECT_TRUE(accepted->ok);
    EXPECT_EQ(accepted->key, "");

    // Posts without a body: the status alone decides.
    fake.answer("/api/sync-now", {204, "", 0ms});
    std::string sync_now = "/api/sync-now", missing = "/api/nothing";
    auto nudged = co_await bridge_post_empty(target, sync_now);
    EXPECT_TRUE(nudged) << nudged.error();
    auto not_found = co_await bridge_post_empty(target, missing);
    EXPECT_FALSE(not_found);
    // A redirect counts as a failure for posts too, not just for the dashboard.
    fake.answer("/api/toggle-pause", {302, "", 0ms});
    std::string toggle = "/api/toggle-pause";
    auto redirected = co_await bridge_post_empty(target, toggle);
    EXPECT_FALSE(redirected);
    // Fetched again because the earlier copy ends before the key-set calls. The last entry is now
    // the toggle-pause post, which must carry neither a content type nor a body.
    seen = fake.requests();
    EXPECT_EQ(seen.back().content_type, "");
    EXPECT_EQ(seen.back().body, "");
  });
}

// A listener of another user on a loopback port, in a child process dropped to "nobody". It
// reports every byte any client sends it through a pipe.
class StrangerListener {
 public:
  // Forks the listener and waits until it has reported its port. If a pipe, the fork, the user
  // change or the bind fails, port() stays 0, and the test has to check that before it goes on.
  StrangerListener() {
    int port_pipe[2], bytes_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(bytes_pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(port_pipe[0]);
      ::close(bytes_pipe[0]);
      // The kernel's socket table names the user who created the socket.
      bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      // Created after the change of user, so that the socket belongs to 65534 and not to root.
      int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      // The port is left at 0, so the kernel picks a free one; getsockname reads it back below.
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (!dropped ||
          ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener, 8) != 0) {
        ::_exit(1);
      }
      socklen_t length = sizeof address;
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
      std::uint16_t port = ntohs(address.sin_port);
      (void)!::write(port_pipe[1], &port, sizeof port);
      // The child stays in this loop until it is killed. It must not return from the constructor,
      // or a second copy of the test program would go on running the tests.
      for (;;) {
        int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        char buffer[4096];
        // Blocks until the client sends something or closes. A client that connects and closes
        // without sending gives 0, and nothing is reported.
        ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got > 0) (void)!::write(bytes_pipe[1], buffer, static_cast<std::size_t>(got));
        ::close(client);
      }
    }
    ::close(port_pipe[1]);
    ::close(bytes_pipe[1]);
    bytes_ = bytes_pipe[0];
    // The parent has closed its own write end by now, so a child that exits early shows up as end
    // of file: read returns 0 instead of 2 bytes, and the port becomes 0.
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(port_pipe[0]);
  }
  ~StrangerListener() {
    // Skipped when received() has already reaped the child, since its process number may belong to
    // another process by then.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (bytes_ >= 0) ::close(bytes_);
  }
  std::uint16_t port() const { return port_; }
  // What clients sent so far (after the child is gone, everything).
  std::string received() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // Tells the destructor that the child is already gone.
      pid_ = -1;
    }
    std::string all;
    char buffer[4096];
    ssize_t got;
    // Ends at end of file, which needs every write end closed: the parent closed its own in the
    // constructor, and the child's went with the child. With the child still running, this read
    // would block. Bytes written before the kill stay in the pipe.
    while ((got = ::read(bytes_, buffer, sizeof buffer)) > 0) {
      all.append(buffer, static_cast<std::size_t>(got));
    }
    return all;
  }

 private:
  pid_t pid_ = -1;
  int bytes_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(BridgeClientTest, AListenerOfAnotherUserGetsNeitherTheTokenNorTheKey) {
  // Changing to user 65534 in the child needs root; without it the listener could not belong to
  // somebody else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  StrangerListener stranger;
  ASSERT_NE(stranger.port(), 0);
  // Waits up to five seconds until the owner lookup reports the port as held by 65534. The
  // refusals below then meet a listener whose owner can be found.
  ASSERT_TRUE(base::testing::eventually(
      [&] { return check_listener_owner(stranger.port(), 65534).has_value(); }, 5s));
  auto target = target_for(stranger.port());
  run_coroutine([&]() -> asio::awaitable<void> {
    Environment env = env_for("victim");
    auto found = co_await probe_v056_bridge(1, target.options, env);
    EXPECT_FALSE(found);
    nlohmann::json key_object = {{"key", "VL-SECRET-KEY"}, {"generate", false}};
    auto key_body = body(key_object);
    auto key = co_await bridge_post_key_set(target, key_body);
    CO_ASSERT_TRUE(!key);
    // The kind tells a refusal over the owner apart from a failed or timed-out request, which
    // would also leave the result without a value.
    EXPECT_EQ(key.error().kind(), base::ErrorKind::permission);
    auto dashboard = co_await fetch_bridged_dashboard(target);
    EXPECT_FALSE(dashboard);
  });
  // Has to come last, because received() stops the listener. An empty text shows that the calls
  // were refused before a byte was sent, not after the headers had gone out.
  EXPECT_EQ(stranger.received(), "");
}

TEST_F(BridgeClientTest, ABridgeThatNeverAnswersTimesOutAtItsBounds) {
  // Connections are taken into the backlog and never answered.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections for a listening socket without accept(), so connecting
  // succeeds and the call then waits for a reply until its time-out.
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  using Clock = std::chrono::steady_clock;
  // Each call ends at its own bound, never before it. Past the bound come the listener's owner
  // check, the pool's thread and curl's own start, which on a machine busy with the whole suite
  // and compilers take seconds. So each call runs with its own bound as it is by default and
  // every other bound at a minute: a call that ends within half a minute was ended by its own
  // bound, however busy the machine, and one that took another call's bound would run a minute.
  constexpr auto kOtherBounds = 60s;
  constexpr auto kWellBeforeTheOtherBounds = 30s;
  // Takes a pointer to the one BridgeOptions field that keeps its default. With post_json_timeout
  // as the argument, the probe, dashboard and empty-post bounds become 60 seconds, and a JSON post
  // that used one of them would miss the 30-second limit.
  auto only_its_own_bound = [&](std::chrono::milliseconds BridgeOptions::*own) {
    BridgeTarget target = target_for(ntohs(address.sin_port));
    BridgeOptions defaults;
    for (auto field : {&BridgeOptions::probe_timeout, &BridgeOptions::dashboard_timeout,
                       &BridgeOptions::post_empty_timeout, &BridgeOptions::post_json_timeout}) {
      target.options.*field = field == own ? defaults.*field : kOtherBounds;
    }
    return target;
  };
  run_coroutine([&]() -> asio::awaitable<void> {
    auto started = Clock::now();
    Environment env = env_for("probe");
    auto probe_target = only_its_own_bound(&BridgeOptions::probe_timeout);
    auto found = co_await probe_v056_bridge(1, probe_target.options, env);
    EXPECT_FALSE(found);
    auto probe_took = Clock::now() - started;
    // Fails if the probe gives up early, for instance on a refused connection, or if its default
    // bound is lowered beneath this value.
    EXPECT_GE(probe_took, 390ms);
    EXPECT_LT(probe_took, kWellBeforeTheOtherBounds);

    started = Clock::now();
    auto dashboard =
        co_await fetch_bridged_dashboard(only_its_own_bound(&BridgeOptions::dashboard_timeout));
    EXPECT_FALSE(dashboard);
    auto dashboard_took = Clock::now() - started;
    EXPECT_GE(dashboard_took, 3900ms);
    EXPECT_LT(dashboard_took, kWellBeforeTheOtherBounds);

    started = Clock::now();
    std::string path = "/api/sync-now";
    auto nudged =
        co_await bridge_post_empty(only_its_own_bound(&BridgeOptions::post_empty_timeout), path);
    EXPECT_FALSE(nudged);
    auto empty_took = Clock::now() - started;
    EXPECT_GE(empty_took, 4900ms);
    EXPECT_LT(empty_took, kWellBeforeTheOtherBounds);

    started = Clock::now();
    nlohmann::json object = {{"old_name", "a"}, {"new_name", "b"}};
    auto rename_body = body(object);
    std::string rename_path = "/api/folders/rename";
    auto renamed = co_await bridge_post_json(only_its_own_bound(&BridgeOptions::post_json_timeout),
                                             rename_path, rename_body);
    EXPECT_FALSE(renamed);
    auto json_took = Clock::now() - started;
    // The longest of the four waits. Together the lower limits come to about 19 seconds, which is
    // the least time this test takes when it passes.
    EXPECT_GE(json_took, 9900ms);
    EXPECT_LT(json_took, kWellBeforeTheOtherBounds);
  });
  ::close(listener);
}

}  // namespace
}  // namespace varmello::sync
