#include "auth/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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

// A caller that keeps the answer in memory reads no more of its body than it names.
TEST(HttpClient, ABodyLongerThanTheLimitStopsTheTransfer) {
  LoopbackServer server(echo);
  auto client = build_client_inner(std::nullopt, std::chrono::seconds(10), ProxyUse::none);
  const std::string url = server.url("/missing");
  auto whole = client.send_blocking({.url = url});
  ASSERT_TRUE(whole) << whole.error().text();
  const std::size_t length = whole->body.size();
  auto exact = client.send_blocking({.url = url, .body_limit = length});
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->body, whole->body);
  EXPECT_EQ(exact->status, 404u);

  auto over = client.send_blocking({.url = url, .body_limit = length - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, HttpErrorKind::body);
  EXPECT_EQ(over.error().status, 404u);
  EXPECT_EQ(over.error().detail,
            "the answer's body is longer than " + std::to_string(length - 1) + " bytes");

  // An answer that arrives in many pieces is stopped as well.
  auto large = client.send_blocking({.method = "POST",
                                     .url = server.url("/echo"),
                                     .body = std::string(std::size_t{1} << 20, 'a'),
                                     .body_limit = 64 * 1024});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().kind, HttpErrorKind::body);
  EXPECT_EQ(large.error().status, 200u);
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
