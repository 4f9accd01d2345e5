/*
 * Checks the origin rule in two ways: as a plain function over header values, and through a
 * running server whose router carries the rule. The socket tests send requests and compare the
 * status and CORS headers of each answer. The handlers raise a counter in a shared AppState, which
 * tells whether a request reached a handler or was answered before it. That state must outlive the
 * server, because the handlers write to it through a reference.
 */
#include "daemon/http/cors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

const CorsSettings kSettings{.asset_scheme = "quendrial", .cloud_web_domain = "example.test"};

TEST(CorsRule, OriginTable) {
  CorsRule rule(kSettings);
  // The first eleven rows are the fixed origins. A port needs at least one digit but has no range
  // check: 0 and 1234567890 pass, an empty port and 80a do not. Outer spaces and final slashes are
  // dropped before comparing, while case and the long IPv6 spelling are not normalised. Text after
  // the host or port must fail, or localhost.evil.test would count as loopback.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://localhost", true},
      {"https://localhost", true},
      {"http://127.0.0.1", true},
      {"https://127.0.0.1", true},
      {"http://[::1]", true},
      {"https://[::1]", true},
      {"quendrial://localhost", true},
      {"http://quendrial.localhost", true},
      {"https://quendrial.localhost", true},
      {"https://example.test", true},
      {"https://app.example.test", true},
      {"http://example.test", false},
      {"https://www.example.test", false},
      {"other://localhost", false},
      {"http://localhost:47832", true},
      {"http://localhost:47832/", true},
      {"http://localhost:47832///", true},
      {"  http://127.0.0.1/ ", true},
      {"http://localhost:", false},
      {"http://localhost:80a", false},
      {"http://localhost:0", true},
      {"http://localhost:1234567890", true},
      {"https://[::1]:5173", true},
      {"http://[0:0:0:0:0:0:0:1]:5173", false},
      {"HTTP://LOCALHOST", false},
      {"http://LOCALHOST:3000", false},
      {"http://localhost.evil.test", false},
      {"http://localhost:3000.evil.test", false},
      {"http://localhost\xc3\xa9", false},
      {"http://localhost\x01", false},
      {"", false},
      {"   ", false},
      {"null", false},
  };
  for (const auto& [origin, allowed] : cases) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(rule.origin_allowed(origin), allowed);
  }
}

class CorsOverSocket : public ::testing::Test {
 protected:
  // build() hands state_ to the router, so state_ has to be constructed first. The declaration
  // order of the members ensures that, and also destroys the server before the state.
  CorsOverSocket() : server_(build()) {}

  Router build() {
    Router router;
    router
        .get("/api/health",
             [](AppState& state, Request&) -> asio::awaitable<Response> {
               ++state.handler_calls;
               co_return text_response(200, "ok");
             })
        .require_token("t")
        .with_state(state_)
        .cors(CorsRule(kSettings));
    return router;
  }

  AppState state_;
  TestServer server_;
};

TEST_F(CorsOverSocket, PreflightIsAnsweredByTheLayerWithoutToken) {
  // Nothing is routed at /nowhere and neither request carries the token, yet both get 200: the
  // answer comes before route lookup and the token check.
  for (std::string target : {"/api/health", "/nowhere"}) {
    SCOPED_TRACE(target);
    Reply reply = testing::request(server_.port(), "OPTIONS", target,
                                   {{"origin", "http://localhost:5173"},
                                    {"access-control-request-method", "GET"},
                                    {"access-control-request-headers", "x-varmello-token"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.header("access-control-allow-origin"), "http://localhost:5173");
    EXPECT_EQ(reply.header("access-control-allow-methods"), "GET,POST,PUT,DELETE,OPTIONS");
    EXPECT_EQ(reply.header("access-control-allow-headers"),
              "content-type,authorization,x-varmello-token");
    EXPECT_EQ(reply.header("vary"),
              "origin,access-control-request-method,access-control-request-headers");
    // A preflight grants no credentials and sets no cache time. The exposed headers come only with
    // the answers to other methods, as the next test checks.
    EXPECT_FALSE(reply.header("access-control-allow-credentials"));
    EXPECT_FALSE(reply.header("access-control-max-age"));
    EXPECT_FALSE(reply.header("access-control-expose-headers"));
  }
  // A bare OPTIONS without any CORS header is answered the same way, without the origin.
  Reply bare = testing::request(server_.port(), "OPTIONS", "/api/health");
  EXPECT_EQ(bare.status, 200);
  EXPECT_FALSE(bare.header("access-control-allow-origin"));
  EXPECT_EQ(state_.handler_calls, 0);
}

TEST_F(CorsOverSocket, AnswersCarryTheOriginOnlyWhenAllowed) {
  struct Case {
    std::string target;
    std::optional<std::string> origin;
    unsigned status;
    bool permitted;
  };
  // The 401 and 404 answers still carry the permission for an allowed origin, so the page can read
  // why its request failed. The first three rows reach the handler and the last two stop before
  // it, hence the count of 3 at the end.
  const std::vector<Case> cases = {
      {"/api/health?token=t", "http://127.0.0.1:8080/", 200, true},
      {"/api/health?token=t", "https://evil.test", 200, false},
      {"/api/health?token=t", std::nullopt, 200, false},
      {"/api/health", "http://localhost:1", 401, true},
      {"/missing", "http://localhost:1", 404, true},
  };
  for (const auto& [target, origin, status, permitted] : cases) {
    SCOPED_TRACE(target + " " + origin.value_or("(none)"));
    Headers headers;
    if (origin) headers.emplace_back("origin", *origin);
    Reply reply = testing::request(server_.port(), "GET", target, headers);
    EXPECT_EQ(reply.status, status);
    if (permitted) {
      // The request's value unchanged, final "/" included.
      EXPECT_EQ(reply.header("access-control-allow-origin"), *origin);
    } else {
      EXPECT_FALSE(reply.header("access-control-allow-origin"));
    }
    EXPECT_EQ(reply.header("access-control-expose-headers"),
              "content-type,content-length,content-range,accept-ranges");
    // Needed even without a permission: a cache could otherwise hand the answer made for one
    // origin to another.
    EXPECT_EQ(reply.header("vary"),
              "origin,access-control-request-method,access-control-request-headers");
    EXPECT_FALSE(reply.header("access-control-allow-methods"));
  }
  // The disallowed origin's request still reached the handler.
  EXPECT_EQ(state_.handler_calls, 3);
}

// A page of another site that holds the token still may not act: a request other than GET and
// HEAD is refused before its handler, on the token-checked routes only (the public ones keep
// their own rules); requests without "origin" come from no page and pass.
TEST(CorsRefusal, PagesOfOtherSitesMayReadButNotAct) {
  AppState state;
  auto count = [](AppState& state, Request&) -> asio::awaitable<Response> {
    ++state.handler_calls;
    co_return text_response(200, "done");
  };
  // These routes never get require_token, and merging them into a router that has it leaves them
  // unchecked: the last row posts to /open without a token and gets 200.
  Router open_routes;
  open_routes.post("/open", count).with_state(state);
  Router router;
  router.get("/api/items", count)
      .post("/api/items", count)
      .put("/api/items", count)
      .del("/api/items", count)
      .require_token("t")
      .with_state(state)
      .merge(std::move(open_routes))
      .cors(CorsRule(kSettings));
  TestServer server(std::move(router));

  struct Case {
    std::string method;
    std::string target;
    std::optional<std::string> origin;
    unsigned status;
  };
  // The POST without a token gets 401, not 403, so the token check comes before the origin
  // refusal. Browsers send the origin "null" for pages with an opaque origin, such as sandboxed
  // frames, and it counts as not allowed.
  const std::vector<Case> cases = {
      {"POST", "/api/items?token=t", "https://evil.test", 403},
      {"PUT", "/api/items?token=t", "https://evil.test", 403},
      {"DELETE", "/api/items?token=t", "https://evil.test", 403},
      {"POST", "/api/items?token=t", "null", 403},
      {"POST", "/api/items?token=t", "http://localhost.evil.test:5173", 403},
      {"POST", "/api/items", "https://evil.test", 401},
      {"GET", "/api/items?token=t", "https://evil.test", 200},
      {"HEAD", "/api/items?token=t", "https://evil.test", 200},
      {"POST", "/api/items?token=t", "http://127.0.0.1:47832", 200},
      {"POST", "/api/items?token=t", "quendrial://localhost", 200},
      {"DELETE", "/api/items?token=t", "https://app.example.test", 200},
      {"POST", "/api/items?token=t", std::nullopt, 200},
      {"POST", "/open", "https://evil.test", 200},
  };
  // Counts the rows that must run a handler, seven here. HEAD is one of them although only GET is
  // registered, so the GET handler serves it too.
  int reached = 0;
  for (const auto& [method, target, origin, status] : cases) {
    SCOPED_TRACE(method + " " + target + " " + origin.value_or("(none)"));
    Headers headers;
    if (origin) headers.emplace_back("origin", *origin);
    Reply reply = testing::request(server.port(), method, target, headers);
    EXPECT_EQ(reply.status, status);
    if (status == 403) {
      EXPECT_EQ(reply.body,
                "Más webhely oldala nem küldheti ezt a kérést a helyi szolgáltatásnak (A page of "
                "another site may not send this request to the local service.)");
      EXPECT_FALSE(reply.header("access-control-allow-origin"));
    }
    if (status == 200) ++reached;
  }
  EXPECT_EQ(state.handler_calls, reached);
}

}  // namespace
}  // namespace varmello::daemon::http
