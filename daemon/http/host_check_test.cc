#include "daemon/http/host_check.h"

#include <gtest/gtest.h>

#include <string>

#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

Router ping_routes(AppState& state) {
  Router router;
  router
      .get("/api/ping",
           [](AppState& state, Request& request) -> asio::awaitable<Response> {
             ++state.handler_calls;
             co_return text_response(200, "pong " + std::string(request.target()));
           })
      .with_state(state);
  return router;
}

Reply get_with_host(std::uint16_t port, const std::string& host) {
  testing::Client client(port);
  return client.send_raw("GET /api/ping HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

// A page of another site whose name was made to resolve to 127.0.0.1 sends its own name: it
// must not reach the handlers.
TEST(HostCheck, OnlyLoopbackNamesReachTheHandlers) {
  AppState state;
  TestServer server(ping_routes(state));
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string host;
    unsigned status;
  };
  const Case cases[] = {
      {"localhost", 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"localhost.", 200},
      {"127.0.0.1", 200},
      {"127.0.0.1:" + port, 200},
      {"127.3.2.1:80", 200},
      {"[::1]", 200},
      {"[::1]:" + port, 200},
      {"evil.example", 421},
      {"evil.example:" + port, 421},
      {"localhost.evil.example", 421},
      {"127.0.0.1.evil.example", 421},
      {"evil.localhost.example", 421},
      {"192.168.1.20:" + port, 421},
      {"0.0.0.0", 421},
      {"[::2]", 421},
      {"::1", 421},
      {"[::1", 421},
      {"127.1", 421},
      {"localhost:99999", 421},
      {"localhost:80x", 421},
      {"", 421},
  };
  for (const auto& [host, status] : cases) {
    SCOPED_TRACE(host);
    Reply reply = get_with_host(server.port(), host);
    EXPECT_EQ(reply.status, status);
    if (status == 421) {
      EXPECT_EQ(reply.body,
                "Misdirected Request: this service answers only requests addressed to "
                "localhost, 127.0.0.1 or [::1]");
    }
  }
  EXPECT_EQ(state.handler_calls, 9);
}

TEST(HostCheck, ExtraAllowedHostsForTheLocalNetwork) {
  AppState state;
  TestServer server(ping_routes(state),
                    ServerOptions{.allowed_hosts = {"My-Laptop.lan", "10.0.0.5:47832"}});
  struct Case {
    std::string host;
    unsigned status;
  };
  const Case cases[] = {
      {"my-laptop.lan", 200},      {"MY-LAPTOP.LAN:47832", 200}, {"10.0.0.5:47832", 200},
      {"10.0.0.5", 421},           {"10.0.0.5:1", 421},          {"other.lan", 421},
      {"my-laptop.lan.evil", 421}, {"localhost", 200},
  };
  for (const auto& [host, status] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(get_with_host(server.port(), host).status, status);
  }
}

TEST(HostCheck, HostHeaderCountAndAbsoluteTargets) {
  AppState state;
  TestServer server(ping_routes(state));
  struct Case {
    std::string request;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"GET /api/ping HTTP/1.1\r\n\r\n", 400, "Bad Request: the Host header is missing"},
      {"GET /api/ping HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400,
       "Bad Request: more than one Host header"},
      {"GET /api/ping HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", 400,
       "Bad Request: more than one Host header"},
      // HTTP/1.0 had no Host header.
      {"GET /api/ping HTTP/1.0\r\n\r\n", 200, "pong /api/ping"},
      // The absolute form names the host itself; the handler sees the origin form.
      {"GET http://localhost:1234/api/ping?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n", 200,
       "pong /api/ping?x=1"},
      {"GET HTTP://127.0.0.1/api/ping HTTP/1.1\r\nHost: evil.example\r\n\r\n", 200,
       "pong /api/ping"},
      {"GET http://evil.example/api/ping HTTP/1.1\r\nHost: localhost\r\n\r\n", 421,
       "Misdirected Request: this service answers only requests addressed to localhost, "
       "127.0.0.1 or [::1]"},
  };
  for (const auto& [request, status, body] : cases) {
    SCOPED_TRACE(request);
    testing::Client client(server.port());
    Reply reply = client.send_raw(request);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, body);
  }
}

TEST(HostCheck, SplitsAbsoluteTargets) {
  EXPECT_FALSE(split_absolute_target("/api/ping"));
  EXPECT_FALSE(split_absolute_target("ftp://localhost/x"));
  auto bare = split_absolute_target("http://localhost:80");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->authority, "localhost:80");
  EXPECT_EQ(bare->target, "/");
  auto query = split_absolute_target("http://[::1]:80?a=b");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->authority, "[::1]:80");
  EXPECT_EQ(query->target, "/?a=b");
}

}  // namespace
}  // namespace varmello::daemon::http
