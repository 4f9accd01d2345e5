#include "auth/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <thread>

#include "daemon/http/response.h"
#include "testing/loopback_server.h"
#include "testing/raw_reply_server.h"

namespace varmello::auth {
namespace {

using daemon::http::Request;
using daemon::http::Response;
using testing::LoopbackServer;

boost::asio::awaitable<Response> echo(Request& request) {
  if (request.path() == "/slow") {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::seconds(2));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  if (request.path() == "/redirect") {
    Response response = daemon::http::empty_response(302);
    response.set_header("location", "/landed");
    co_return response;
  }
  if (request.path() == "/to-file" || request.path() == "/to-ftp") {
    Response response = daemon::http::empty_response(302);
    response.set_header("location",
                        request.path() == "/to-file" ? "file:///etc/passwd" : "ftp://127.0.0.1/x");
    co_return response;
  }
  if (request.path() == "/loop") {
    Response response = daemon::http::empty_response(302);
    response.set_header("location", "/loop");
    co_return response;
  }
  auto body = co_await request.body();
  std::string text = std::string(request.method_name()) + " " + std::string(request.target()) +
                     " ua=" + std::string(request.header("user-agent").value_or("-")) +
                     " x=" + std::string(request.header("x-test").value_or("-")) +
                     " body=" + std::string(body ? *body : "");
  Response response = daemon::http::text_response(request.path() == "/missing" ? 404 : 200, text);
  response.set_header("x-answer", "yes");
  co_return response;
}

TEST(HttpClient, SendsMethodHeadersBodyAndUserAgent) {
  LoopbackServer server(echo);
  auto client = build_client_inner("Quendrial-Auth/2.7", std::chrono::seconds(5), ProxyUse::none);
  auto get = client.send_blocking({.url = server.url("/a?b=1"), .headers = {{"X-Test", "1"}}});
  ASSERT_TRUE(get) << get.error().text();
  EXPECT_EQ(get->status, 200u);
  EXPECT_EQ(get->body, "GET /a?b=1 ua=Quendrial-Auth/2.7 x=1 body=");
  EXPECT_EQ(get->header("x-answer"), "yes");

  auto post =
      client.send_blocking({.method = "POST",
                            .url = server.url("/token"),
                            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                            .body = "grant_type=refresh_token"});
  ASSERT_TRUE(post) << post.error().text();
  EXPECT_EQ(post->body, "POST /token ua=Quendrial-Auth/2.7 x=- body=grant_type=refresh_token");

  auto missing = client.send_blocking({.url = server.url("/missing")});
  ASSERT_TRUE(missing);  // an error status is an answer, not a failure
  EXPECT_EQ(missing->status, 404u);
}

TEST(HttpClient, FollowsRedirectsUpToTenHops) {
  LoopbackServer server(echo);
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(5), ProxyUse::none);
  auto landed = client.send_blocking({.url = server.url("/redirect")});
  ASSERT_TRUE(landed) << landed.error().text();
  EXPECT_TRUE(landed->body.starts_with("GET /landed ")) << landed->body;

  auto looping = client.send_blocking({.url = server.url("/loop")});
  ASSERT_FALSE(looping);
  EXPECT_EQ(looping.error().kind, HttpErrorKind::redirect);
  EXPECT_EQ(looping.error().text(),
            "error following redirect for url (" + server.url("/loop") + ")");
}

TEST(HttpClient, ARedirectToAnotherSchemeIsNotFollowed) {
  LoopbackServer server(echo);
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(5), ProxyUse::none);
  for (std::string path : {"/to-file", "/to-ftp"}) {
    SCOPED_TRACE(path);
    auto refused = client.send_blocking({.url = server.url(path)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::redirect);
    EXPECT_EQ(refused.error().detail, "redirect to a URL that is not http or https");
  }
}

TEST(HttpClient, FailuresCarryTheirKindAndAMaskedUrl) {
  auto client = build_client_inner(std::nullopt, std::chrono::milliseconds(300), ProxyUse::none);
  std::uint16_t port = testing::closed_loopback_port();
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto refused = client.send_blocking({.url = base + "/token?refresh_token=secret-value"});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_connect);
  EXPECT_TRUE(refused.error().is_transient());
  EXPECT_EQ(refused.error().text(),
            "error sending request for url (" + base + "/token?refresh_token=***)");
  EXPECT_EQ(refused.error().to_error().to_string().find("secret-value"), std::string::npos);

  LoopbackServer server(echo);
  auto slow = client.send_blocking({.url = server.url("/slow")});
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().is_timeout);
  EXPECT_TRUE(slow.error().is_transient());

  for (std::string url : {"ftp://example.com/file", "not a url", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    auto refused_url = client.send_blocking({.url = url});
    ASSERT_FALSE(refused_url);
    EXPECT_EQ(refused_url.error().kind, HttpErrorKind::builder);
    EXPECT_FALSE(refused_url.error().is_transient());
  }
}

// A body cut short of its announced length fails as a body error that keeps the answer's status.
TEST(HttpClient, AnUnreadableBodyKeepsTheStatusThatCameBeforeIt) {
  testing::RawReplyServer server(
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\npartial"});
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(5), ProxyUse::none);
  auto cut = client.send_blocking({.url = server.url("/x")});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, HttpErrorKind::body);
  EXPECT_EQ(cut.error().status, 503u);

  // Nothing arrived at all: no status to keep.
  auto refused = client.send_blocking(
      {.url = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port())});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().status);
}

// A body cap keeps a longer answer out of memory: the transfer stops as a body error that keeps
// the status; an answer of exactly the cap, and every answer without a cap, is read whole.
TEST(HttpClient, ABodyOverItsCapIsABodyErrorThatKeepsTheStatus) {
  LoopbackServer server([](Request& request) -> boost::asio::awaitable<Response> {
    const std::size_t length = std::stoul(std::string(request.path().substr(1)));
    co_return daemon::http::text_response(200, std::string(length, 'x'));
  });
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(10), ProxyUse::none);
  struct Case {
    std::size_t length;
    std::uint64_t cap;
    bool read;
  };
  for (const auto& [length, cap, read] : std::vector<Case>{{1000, 1000, true},
                                                           {1001, 1000, false},
                                                           {4 << 20, 64 * 1024, false},
                                                           {4 << 20, 0, true},
                                                           {0, 1, true}}) {
    SCOPED_TRACE(std::to_string(length) + " bytes, cap " + std::to_string(cap));
    auto answer = client.send_blocking(
        {.url = server.url("/" + std::to_string(length)), .max_body_bytes = cap});
    if (read) {
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_EQ(answer->body.size(), length);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, HttpErrorKind::body);
      EXPECT_EQ(answer.error().status, 200u);
      EXPECT_NE(answer.error().detail.find(std::to_string(cap)), std::string::npos)
          << answer.error().detail;
    }
  }
}

// A loopback server that answers one request with `pieces` pieces of 1 KiB, `gap` apart, or
// after the first piece with nothing more until it is destroyed (`stall`).
class TricklingServer {
 public:
  TricklingServer(int pieces, std::chrono::milliseconds gap, bool stall)
      : pieces_(pieces), gap_(gap), stall_(stall) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "the trickling server could not listen";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TricklingServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/doc"; }

 private:
  void serve() {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string piece(1024, 'x');
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(piece.size() * pieces_) + "\r\n\r\n";
    bool sent = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    for (int index = 0; sent && index < pieces_ && !stopping_; ++index) {
      sent = ::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
      if (stall_) {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::this_thread::sleep_for(gap_);
    }
    ::close(connection);
  }

  int pieces_;
  std::chrono::milliseconds gap_;
  bool stall_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// An answer allowed to be large is read whole while it keeps arriving, past the client's
// time-out (a profile document of its allowed size on a slow link); one that stops arriving is
// cut once nothing has come for the time-out, long before the time its size would allow.
TEST(HttpClient, ALargeAnswerIsReadWhileItArrivesAndCutWhenItStalls) {
  constexpr std::uint64_t kLargeCap = std::uint64_t{64} << 20;
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(2), ProxyUse::none);
  {
    TricklingServer slow(40, std::chrono::milliseconds(100), false);
    auto answer = client.send_blocking({.url = slow.url(), .max_body_bytes = kLargeCap});
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->body.size(), 40u * 1024u);
  }
  {
    TricklingServer stalled(4, std::chrono::milliseconds(0), true);
    const auto started = std::chrono::steady_clock::now();
    auto answer = client.send_blocking({.url = stalled.url(), .max_body_bytes = kLargeCap});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().is_timeout) << answer.error().text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40))
        << "a stalled answer waited for the whole time its size allows";
  }
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  void set(const char* name, std::string value) {
    const char* old = ::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ProxyProbe, OnlyADeadLoopbackProxyCounts) {
  LoopbackServer live(echo);
  std::string dead_port = std::to_string(testing::closed_loopback_port());
  std::string live_port = std::to_string(live.port());
  struct Case {
    std::string value;
    bool dead;
  };
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"127.0.0.1:" + dead_port, true},
      {"http://localhost:" + dead_port, true},
      {"socks5://[::1]:" + dead_port, true},
      {"http://localhost:" + live_port, false},
      {"127.0.0.1:" + live_port, false},
      {"http://192.0.2.10:3128", false},         // elsewhere: never probed
      {"http://127.0.0.2:" + dead_port, false},  // only the three loopback names count
      {"::not a url::", false},
  };
  for (const auto& [value, dead] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(is_dead_loopback_proxy(value), dead);
  }
}

TEST(ProxyProbe, OneDeadLoopbackProxyDropsEveryProxy) {
  LoopbackServer live(echo);
  ScopedEnvironment environment;
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy"}) {
    environment.set(name, "");
  }
  EXPECT_FALSE(proxy_env_is_dead());
  environment.set("HTTPS_PROXY", "http://192.0.2.10:3128");
  environment.set("http_proxy", "127.0.0.1:" + std::to_string(testing::closed_loopback_port()));
  EXPECT_TRUE(proxy_env_is_dead());

  // The client built now uses no proxy at all, so it reaches the server directly.
  auto client = build_http_client(std::nullopt, std::chrono::seconds(5));
  EXPECT_EQ(client.settings().proxy, ProxyUse::none);
  auto answer = client.send_blocking({.url = live.url("/direct")});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 200u);

  environment.set("http_proxy", "http://localhost:" + std::to_string(live.port()));
  EXPECT_FALSE(proxy_env_is_dead());
  EXPECT_EQ(build_http_client(std::nullopt, std::chrono::seconds(5)).settings().proxy,
            ProxyUse::environment);
}

TEST(HttpClient, ConcurrentSendsShareOneClient) {
  LoopbackServer server(echo);
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(5), ProxyUse::none);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 10; ++j) {
        auto answer = client.send_blocking({.url = server.url("/n" + std::to_string(i))});
        if (answer && answer->status == 200) ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), 80);
}

}  // namespace
}  // namespace varmello::auth
