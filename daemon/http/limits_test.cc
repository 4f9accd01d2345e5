// Deadlines, the connection limit and the bounded shutdown, against clients that stall.
#include "daemon/http/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "base/blocking.h"
#include "base/full_descriptor_table_test_support.h"
#include "base/log_file_test_support.h"
#include "daemon/http/extract.h"
#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::eventually;
using testing::Reply;
using testing::TestServer;

constexpr std::size_t kBigAnswer = 64u << 20;

Router limit_routes(AppState& state) {
  Router router;
  router
      .post("/api/notes",
            [](AppState&, Request& request) -> asio::awaitable<Response> {
              auto body = co_await bytes_body(request);
              if (!body) co_return std::move(body).error();
              co_return text_response(200, "got " + std::to_string(body->size()));
            })
      .body_limit("/api/notes", kLargeBodyLimit)
      .get("/api/big",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             co_return text_response(200, std::string(kBigAnswer, 'b'));
           })
      .get("/api/ping",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             co_return text_response(200, "pong");
           })
      .with_state(state);
  return router;
}

// The deadlines of the tests whose clients also move real bytes under them: long enough that
// a busy machine pausing the client or the server never cuts off one that keeps up.
constexpr std::chrono::milliseconds kProgressDeadline = 2s;

const std::string kStalledUpload =
    "POST /api/notes HTTP/1.1\r\nHost: localhost\r\nContent-Length: 67108864\r\n\r\nabc";
const std::string kUnreadAnswer = "GET /api/big HTTP/1.1\r\nHost: localhost\r\n\r\n";

TEST(Limits, ClientThatStopsSendingItsBodyIsDropped) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.body_timeout = kProgressDeadline});
  testing::Client client(server.port());
  client.write(kStalledUpload);
  // The deadline closes the connection; nothing more can be said on it.
  EXPECT_EQ(client.read_to_close(), "");
  EXPECT_TRUE(eventually([&] { return server.server().open_connections() == 0; }));
  // A body that keeps arriving, however slowly in all, is not cut off.
  EXPECT_EQ(
      testing::request(server.port(), "POST", "/api/notes", {}, std::string(8 << 20, 'n')).body,
      "got 8388608");
}

TEST(Limits, ClientThatStopsReadingItsAnswerIsDropped) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.write_timeout = kProgressDeadline});
  testing::Client client(server.port());
  client.write(kUnreadAnswer);
  EXPECT_TRUE(eventually([&] { return server.server().open_connections() == 0; }));
  // A client that reads gets the whole answer under the same deadline.
  Reply reply = testing::request(server.port(), "GET", "/api/big");
  EXPECT_EQ(reply.body.size(), kBigAnswer);
}

TEST(Limits, ShutdownEndsWithinItsBoundDespiteStalledClients) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.shutdown_timeout = 300ms});
  testing::Client upload(server.port());
  upload.write(kStalledUpload);
  testing::Client reader(server.port());
  reader.write(kUnreadAnswer);
  ASSERT_TRUE(eventually([&] { return server.server().open_connections() == 2; }));
  server.server().shutdown();
  EXPECT_TRUE(server.server().wait_stopped(5s));
}

// Stalled uploads and unread answers hold what their bytes need: the uploads only what
// arrived, the answers their body once (never a second copy).
TEST(Limits, StalledClientsDoNotCostGigabytes) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.shutdown_timeout = 200ms});
  const std::size_t before = testing::resident_bytes();
  std::vector<std::unique_ptr<testing::Client>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<testing::Client>(server.port()));
    clients.back()->write(kStalledUpload);
  }
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<testing::Client>(server.port()));
    clients.back()->write(kUnreadAnswer);
    clients.back()->read_exactly(1 << 20);
  }
  // Eight 64 MiB answers are 512 MiB at least; a second copy of each would double that.
  EXPECT_LT(testing::resident_bytes(), before + 8 * kBigAnswer + (160u << 20));
}

TEST(Limits, AtTheConnectionLimitTheOldestIdleConnectionMakesRoom) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.max_connections = 2});
  testing::Client oldest(server.port());
  EXPECT_EQ(oldest.send("GET", "/api/ping").body, "pong");
  testing::Client newer(server.port());
  EXPECT_EQ(newer.send("GET", "/api/ping").body, "pong");
  testing::Client third(server.port());
  EXPECT_EQ(third.send("GET", "/api/ping").body, "pong");
  EXPECT_TRUE(oldest.closed_by_server());
  EXPECT_EQ(newer.send("GET", "/api/ping").body, "pong");
  // The evicted connection is counted until its handler has unwound, which may be a moment
  // after its client has seen the close.
  EXPECT_TRUE(eventually([&] { return server.server().open_connections() <= 2; }));
}

// A connection waiting for its next request, or for the rest of a head, is closed once it has
// waited the idle time-out, never before.
TEST(Limits, IdleConnectionsCloseAfterTheIdleTimeoutAndNotBefore) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.idle_timeout = std::chrono::seconds(1)});
  // Each wait is timed from a moment the server's own wait cannot begin before: the request
  // it answers last was sent, the connection was opened (a part of a head coming later does
  // not start the wait again).
  testing::Client idle(server.port());
  auto partial_since = std::chrono::steady_clock::now();
  testing::Client partial(server.port());
  EXPECT_EQ(idle.send("GET", "/api/ping").body, "pong");
  auto idle_since = std::chrono::steady_clock::now();
  EXPECT_EQ(idle.send("GET", "/api/ping").body, "pong");
  partial.write("GET /api/ping HTTP/1.1\r\nHo");

  EXPECT_TRUE(idle.closed_by_server());
  auto idle_for = std::chrono::steady_clock::now() - idle_since;
  EXPECT_GE(idle_for, std::chrono::seconds(1));
  EXPECT_LT(idle_for, std::chrono::seconds(5));
  EXPECT_TRUE(partial.closed_by_server());
  EXPECT_GE(std::chrono::steady_clock::now() - partial_since, std::chrono::seconds(1));
  // The server goes on serving new connections.
  EXPECT_EQ(testing::request(server.port(), "GET", "/api/ping").body, "pong");
}

// A connection that only lingers to drop the rest of an unread body serves nobody.
TEST(Limits, ALingeringConnectionGivesWayAtTheLimit) {
  AppState state;
  TestServer server(limit_routes(state), ServerOptions{.max_connections = 1});
  testing::Client lingering(server.port());
  Reply refused = lingering.send_raw(
      "POST /api/ping HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1048576\r\n\r\nabc");
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(testing::request(server.port(), "GET", "/api/ping").body, "pong");
}

TEST(Limits, WhenEveryConnectionIsBusyANewOneIsRefused) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  AppState state;
  Router router;
  router
      .get("/slow",
           [&](AppState&, Request&) -> asio::awaitable<Response> {
             entered = true;
             auto wait_for_release = [released] { released.wait(); };
             co_await base::blocking(std::move(wait_for_release));
             co_return text_response(200, "finished");
           })
      .with_state(state);
  TestServer server(std::move(router), ServerOptions{.max_connections = 1});
  auto slow = std::async(std::launch::async,
                         [&] { return testing::request(server.port(), "GET", "/slow"); });
  ASSERT_TRUE(eventually([&] { return entered.load(); }));
  Reply refused = testing::request(server.port(), "GET", "/slow");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "Service Unavailable: too many open connections");
  release.set_value();
  EXPECT_EQ(slow.get().body, "finished");
}

// Letters made as they are read: answers of any size that cost no memory.
class Letters final : public BodySource {
 public:
  explicit Letters(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  base::Result<std::size_t> read(std::span<char> buffer) override {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left()));
    std::fill_n(buffer.data(), count, 's');
    given_ += count;
    return count;
  }

 private:
  std::uint64_t left() const { return size_ - given_; }
  std::uint64_t size_;
  std::uint64_t given_ = 0;
};

constexpr std::uint64_t kStreamed = 1ull << 30;
const std::string kStreamRequest = "GET /api/stream HTTP/1.1\r\nHost: localhost\r\n\r\n";

Router stream_routes(AppState& state) {
  Router router;
  router
      .get("/api/stream",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             Response response = text_response(200, "");
             response.source = std::make_shared<Letters>(kStreamed);
             co_return response;
           })
      .get("/api/ping",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             co_return text_response(200, "pong");
           })
      .with_state(state);
  return router;
}

// The test's stand-in for the service's token.
bool carries_test_token(const Request& request) {
  return request.header("x-test-token") == std::optional<std::string_view>("yes");
}

// Readers without the token that never read hold at most their part of the limit: the rest
// of them are refused at once, and a request with the token is still served.
TEST(Limits, UntrustedSlowReadersCannotKeepATrustedRequestOut) {
  AppState state;
  TestServer server(stream_routes(state), ServerOptions{.max_connections = 16,
                                                        .trusted = carries_test_token,
                                                        .max_untrusted_requests = 8,
                                                        .untrusted_min_write_rate = 0});
  std::vector<std::unique_ptr<testing::Client>> readers;
  for (int i = 0; i < 24; ++i) {
    readers.push_back(std::make_unique<testing::Client>(server.port()));
    readers.back()->write(kStreamRequest);
  }
  // Each reader has its answer begun or refused.
  int streamed = 0;
  for (auto& reader : readers) {
    if (reader->read_exactly(12) == "HTTP/1.1 200") ++streamed;
  }
  EXPECT_EQ(streamed, 8);
  Reply trusted = testing::request(server.port(), "GET", "/api/ping", {{"x-test-token", "yes"}});
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, "pong");
  Reply untrusted = testing::request(server.port(), "GET", "/api/ping");
  EXPECT_EQ(untrusted.status, 503);
  EXPECT_EQ(untrusted.body, "Service Unavailable: too many open connections");
}

// Reads 64 KiB blocks with a pause between them (about 1 MiB/s) until the answer ends, the
// connection is dropped or `limit` has passed; how long it read.
std::chrono::steady_clock::duration read_slowly(testing::Client& client,
                                                std::chrono::steady_clock::duration limit) {
  const auto start = std::chrono::steady_clock::now();
  try {
    while (std::chrono::steady_clock::now() - start < limit) {
      client.read_exactly(65'536);
      std::this_thread::sleep_for(50ms);
    }
  } catch (const std::exception&) {
  }
  return std::chrono::steady_clock::now() - start;
}

// An answer to a request without the token must keep the floor rate once its grace has
// passed; one with the token, read just as slowly, goes on.
TEST(Limits, AnUntrustedReaderBelowTheFloorRateIsDropped) {
  AppState state;
  TestServer server(stream_routes(state), ServerOptions{.trusted = carries_test_token,
                                                        .untrusted_min_write_rate = 8u << 20,
                                                        .untrusted_write_grace = 200ms});
  testing::Client untrusted(server.port());
  untrusted.write(kStreamRequest);
  const auto dropped_after = read_slowly(untrusted, 60s);
  EXPECT_LT(dropped_after, 60s) << "the slow reader was never dropped";

  testing::Client trusted(server.port());
  trusted.write("GET /api/stream HTTP/1.1\r\nHost: localhost\r\nx-test-token: yes\r\n\r\n");
  const auto limit = std::max<std::chrono::steady_clock::duration>(2 * dropped_after, 2s);
  EXPECT_GE(read_slowly(trusted, limit), limit) << "the reader with the token was dropped";
}

// With no descriptor left, accept fails on every retry (every 50 ms): the warning is written
// once per interval, saying how many it stood for, and the server serves again once
// descriptors are free.
TEST(Limits, AcceptFailuresAreLoggedOncePerInterval) {
  base::testing::TempDir folder;
  base::testing::LogFile log(folder.path() / "service.log");
  ASSERT_TRUE(log.ready());
  auto logged = [&] { return log.text(); };
  using base::testing::count_of;
  {
    AppState state;
    TestServer server(limit_routes(state), ServerOptions{.warning_interval = 300ms});
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);

    // Room for a few more descriptors only, then none.
    base::testing::FullDescriptorTable table;
    ASSERT_TRUE(table.full());

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Two warnings: the first at once, the next after the interval with what it held back.
    bool warned_twice =
        connected && eventually([&] { return count_of(logged(), "HTTP accept failed") >= 2; });

    table.release();
    ASSERT_TRUE(connected);
    EXPECT_TRUE(warned_twice);
    const std::string text = logged();
    std::size_t second = text.find("HTTP accept failed", text.find("HTTP accept failed") + 1);
    ASSERT_NE(second, std::string::npos);
    std::size_t repeated = text.find("repeated=", second);
    ASSERT_NE(repeated, std::string::npos);
    EXPECT_GE(std::stoi(text.substr(repeated + 9)), 1) << text;
    EXPECT_EQ(count_of(text, "repeated=0"), 1u) << text;

    // Descriptors are free again: the waiting connection is served.
    const std::string request = "GET /api/ping HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char scratch[512];
    while (answer.find("pong") == std::string::npos) {
      ssize_t n = ::recv(client, scratch, sizeof scratch, 0);
      if (n <= 0) break;
      answer.append(scratch, static_cast<std::size_t>(n));
    }
    EXPECT_NE(answer.find("pong"), std::string::npos);
    ::close(client);
  }
}

}  // namespace
}  // namespace varmello::daemon::http
