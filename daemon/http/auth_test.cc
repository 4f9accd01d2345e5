/*
 * Exercises the token check at two levels. Most tests start a TestServer over a small router and
 * send it HTTP requests, reading both the reply and AppState's handler_calls, which shows whether
 * a handler ran behind the answer. The others call token_allows, token_candidates and
 * auth_middleware directly, the last on a local io_context. A refusal is therefore tested as a 401
 * and also as a handler or continuation that was not reached.
 */
#include "daemon/http/auth.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

// The capital T lets a change of case count as a wrong token, and the hyphen can be written as %2D
// to show that the query is not decoded.
constexpr std::string_view kToken = "s3cret-Token";

// Counts its calls in the shared state, so that a test can tell an answer from the handler apart
// from one given before it.
Handler ok_handler() {
  return [](AppState& state, Request&) -> asio::awaitable<Response> {
    ++state.handler_calls;
    co_return text_response(200, "passed");
  };
}

// The token is required on the /api routes before the public router is merged in. The "public
// route" case below relies on /s/{slug} staying open after the merge.
Router guarded_routes(AppState& state, std::string configured_token) {
  Router protected_routes;
  protected_routes.get("/api/health", ok_handler())
      .post("/api/items", ok_handler())
      .require_token(std::move(configured_token))
      .with_state(state);
  Router public_routes;
  public_routes.get("/s/{slug}", ok_handler()).with_state(state);
  protected_routes.merge(std::move(public_routes));
  return protected_routes;
}

TEST(TokenCheck, EverySourceAsTheRuleTakesIt) {
  AppState state;
  TestServer server(guarded_routes(state, std::string(kToken)));
  const std::string token(kToken);
  struct Case {
    std::string name;
    std::string target;
    Headers headers;
    bool passes;
  };
  // Near misses sit beside the accepted forms. A prefix, a longer value and a changed last byte
  // each test a different way for the comparison to go wrong, and the cases with two sources show
  // that a wrong candidate does not cancel a right one. Where one source occurs twice, the first
  // occurrence decides.
  const std::vector<Case> cases = {
      {"no token", "/api/health", {}, false},
      {"header", "/api/health", {{"x-varmello-token", token}}, true},
      {"header name in capitals", "/api/health", {{"X-VARMELLO-TOKEN", token}}, true},
      {"header with spaces around",
       "/api/health",
       {{"x-varmello-token", "  " + token + " "}},
       true},
      {"header in another case", "/api/health", {{"x-varmello-token", "s3cret-token"}}, false},
      {"header wrong", "/api/health", {{"x-varmello-token", "nope"}}, false},
      {"header a prefix", "/api/health", {{"x-varmello-token", token.substr(0, 5)}}, false},
      {"header longer", "/api/health", {{"x-varmello-token", token + "x"}}, false},
      {"header last byte off",
       "/api/health",
       {{"x-varmello-token", token.substr(0, token.size() - 1) + "?"}},
       false},
      {"Bearer", "/api/health", {{"authorization", "Bearer " + token}}, true},
      {"bearer", "/api/health", {{"authorization", "bearer " + token}}, true},
      {"Bearer with more spaces", "/api/health", {{"authorization", "Bearer    " + token}}, true},
      {"BEARER", "/api/health", {{"authorization", "BEARER " + token}}, false},
      {"Basic", "/api/health", {{"authorization", "Basic " + token}}, false},
      {"bare token", "/api/health", {{"authorization", token}}, false},
      {"scheme only", "/api/health", {{"authorization", "Bearer"}}, false},
      {"query", "/api/health?token=" + token, {}, true},
      {"query among others", "/api/health?a=1&token=" + token + "&b=2", {}, true},
      {"query key in capitals", "/api/health?TOKEN=" + token, {}, false},
      {"query key without value", "/api/health?token&x=" + token, {}, false},
      {"first query piece counts", "/api/health?token=nope&token=" + token, {}, false},
      {"query is not decoded", "/api/health?token=s3cret%2DToken", {}, false},
      {"query without value", "/api/health?token=", {}, false},
      {"wrong header, right query",
       "/api/health?token=" + token,
       {{"x-varmello-token", "nope"}},
       true},
      {"wrong bearer, right header",
       "/api/health",
       {{"authorization", "Bearer nope"}, {"x-varmello-token", token}},
       true},
      {"only the first header counts",
       "/api/health",
       {{"x-varmello-token", "nope"}, {"x-varmello-token", token}},
       false},
      {"public route", "/s/abc", {}, true},
  };
  // Counts the cases that should pass; the total must equal the handler's own count, so a refused
  // request that still reached the handler would show up at the end.
  int expected_calls = 0;
  for (const auto& [name, target, headers, passes] : cases) {
    SCOPED_TRACE(name);
    Reply reply = testing::request(server.port(), "GET", target, headers);
    if (passes) {
      ++expected_calls;
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, "passed");
    } else {
      EXPECT_EQ(reply.status, 401);
      EXPECT_EQ(reply.body, "Unauthorized");
      EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
      // "Unauthorized" is 12 bytes long.
      EXPECT_EQ(reply.header("content-length"), "12");
      // The refusal carries no challenge header, which would make a browser open its own login
      // prompt.
      EXPECT_FALSE(reply.header("www-authenticate"));
    }
  }
  EXPECT_EQ(state.handler_calls, expected_calls);
}

TEST(TokenCheck, HeaderWithBytesOutsideVisibleAsciiGivesNoCandidate) {
  AppState state;
  TestServer server(guarded_routes(state, std::string(kToken)));
  // The right token followed by a byte the rule does not accept in a header value.
  for (std::string suffix : {"\x80", "\xc3\xa9"}) {
    SCOPED_TRACE(suffix);
    // A new connection for each suffix keeps one malformed value from affecting the next request.
    testing::Client client(server.port());
    Reply reply = client.send_raw(
        "GET /api/health HTTP/1.1\r\nHost: localhost\r\nx-varmello-token: " + std::string(kToken) +
        suffix + "\r\n\r\n");
    // One bad byte discards the whole header value. It is not cut off to leave the right token in
    // front of it.
    EXPECT_EQ(reply.status, 401);
  }
  EXPECT_EQ(state.handler_calls, 0);
}

TEST(TokenCheck, RefusedRequestsNeverHaveTheirBodyRead) {
  AppState state;
  TestServer server(guarded_routes(state, std::string(kToken)));
  testing::Client client(server.port());
  // The head promises a body that has not been sent: the answer proves nobody waited for it.
  Reply reply = client.send_raw(
      "POST /api/items HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 10\r\n\r\n");
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, "Unauthorized");
  EXPECT_EQ(state.handler_calls, 0);
  // The body that comes late is dropped and the connection carries on.
  Reply next = client.send_raw("0123456789GET /s/x HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // The ten digits fill the promised Content-Length of 10 exactly, so the next request starts at
  // "GET". It goes to the public route and needs no token.
  EXPECT_EQ(next.status, 200);
  // The single call belongs to the GET; the refused POST added none.
  EXPECT_EQ(state.handler_calls, 1);
}

TEST(TokenCheck, EmptyConfiguredTokenLetsEverythingPass) {
  AppState state;
  TestServer server(guarded_routes(state, ""));
  // One request has no token and the other has one that was never configured; both must pass.
  for (const Headers& headers : std::vector<Headers>{{}, {{"x-varmello-token", "anything"}}}) {
    EXPECT_EQ(testing::request(server.port(), "GET", "/api/health", headers).status, 200);
  }
}

// Route matching comes first, so a caller without a token gets 405 or 404 here, not 401.
TEST(TokenCheck, UnknownPathsAndMethodsAreAnsweredBeforeTheCheck) {
  AppState state;
  TestServer server(guarded_routes(state, std::string(kToken)));
  Reply wrong_method = testing::request(server.port(), "DELETE", "/api/health");
  EXPECT_EQ(wrong_method.status, 405);
  // HEAD is listed although the route was registered with get alone.
  EXPECT_EQ(wrong_method.header("allow"), "GET,HEAD");
  EXPECT_EQ(testing::request(server.port(), "GET", "/api/unknown").status, 404);
}

TEST(TokenCheck, OptionsPassesTheLayer) {
  Request options(Method::options, "/api/health");
  EXPECT_TRUE(token_allows(kToken, options));
  // The same path with GET is refused, so it is the method that let the first request through.
  Request get(Method::get, "/api/health");
  EXPECT_FALSE(token_allows(kToken, get));

  // Each source holds a different letter, so that a mix-up between them would show. For the
  // bearer, "bearer  b " is first trimmed to "bearer  b"; cutting seven characters leaves " b",
  // and a second trim gives "b".
  Request all_three(Method::get, "/x?token=q",
                    {{"x-varmello-token", " h "}, {"authorization", "bearer  b "}});
  TokenCandidates candidates = token_candidates(all_three);
  EXPECT_EQ(candidates.header, "h");
  EXPECT_EQ(candidates.bearer, "b");
  EXPECT_EQ(candidates.query, "q");
}

TEST(TokenCheck, LayerPassesTheContinuationsAnswerOrRefuses) {
  asio::io_context context;
  int continuation_calls = 0;
  // Reports the target it was given in a response header, which lets the test compare what the
  // layer passed on with what was sent.
  const Next next = [&](Request& request) -> asio::awaitable<Response> {
    ++continuation_calls;
    Response response = text_response(201, "inner");
    response.add_header("x-seen-target", std::string(request.target()));
    co_return response;
  };
  // Runs the layer to its end before returning. The request is a by-value parameter and the lambda
  // captures by reference, so the request, the answer and the lambda must stay alive until
  // context.run() is done.
  auto run = [&](Request request) {
    std::optional<Response> answer;
    auto layer = [&]() -> asio::awaitable<void> {
      answer = co_await auth_middleware(kToken, request, next);
    };
    asio::co_spawn(context, layer, asio::detached);
    // An io_context that has run out of work stays stopped. Without the restart, the second call's
    // run() would return at once and leave the answer empty.
    context.restart();
    context.run();
    return *answer;
  };
  Response passed = run(Request(Method::get, "/x?token=s3cret-Token"));
  EXPECT_EQ(passed.status, 201);
  EXPECT_EQ(passed.body, "inner");
  // The request reaches the continuation with its query (token included) unchanged.
  EXPECT_EQ(passed.header("x-seen-target"), "/x?token=s3cret-Token");
  Response refused = run(Request(Method::post, "/x", {{"x-varmello-token", "wrong"}}));
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, "Unauthorized");
  // Two requests went through the layer, but the refused one never called the continuation.
  EXPECT_EQ(continuation_calls, 1);
}

// An agent's own token opens only the routes that admit agent tokens, and only from a header;
// the handler learns the agent the token names, and nothing for the service's own token.
TEST(TokenCheck, AgentTokensOpenOnlyTheRoutesThatAdmitThemAndOnlyFromAHeader) {
  AppState state;
  std::atomic<int> lookups = 0;
  // Stands in for the agent lookup: one known token names "agent_ro", and other values name
  // nobody. The counter shows how often the router asked.
  const AgentTokenCheck check =
      [&](AppState&, std::string token) -> asio::awaitable<std::optional<std::string>> {
    ++lookups;
    if (token == "agent-token") co_return "agent_ro";
    co_return std::nullopt;
  };
  const Handler who = [](AppState& state, Request& request) -> asio::awaitable<Response> {
    ++state.handler_calls;
    // token_agent() is empty when the service's own token opened the route, and "(service)" makes
    // that visible in the body.
    co_return text_response(200, request.token_agent().value_or("(service)"));
  };
  Router routes;
  routes.post("/mcp", who)
      .get("/mcp", who)
      .get("/api/vfs/raw", who)
      .require_token(std::string(kToken))
      .admit_agent_tokens("/mcp", check)
      .with_state(state);
  // Checked before the move, since a router with a setup error would make the cases below
  // meaningless.
  ASSERT_TRUE(routes.status()) << routes.status().error();
  TestServer server(std::move(routes));
  const std::string token(kToken);
  struct Case {
    std::string method;
    std::string target;
    Headers headers;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"POST", "/mcp", {{"x-varmello-token", "agent-token"}}, 200, "agent_ro"},
      {"POST", "/mcp", {{"authorization", "Bearer agent-token"}}, 200, "agent_ro"},
      {"GET", "/mcp", {{"authorization", "bearer  agent-token "}}, 200, "agent_ro"},
      // A wrong header does not spoil the right bearer, as for the service's token.
      {"POST",
       "/mcp",
       {{"x-varmello-token", "wrong"}, {"authorization", "Bearer agent-token"}},
       200,
       "agent_ro"},
      {"POST", "/mcp", {{"x-varmello-token", token}}, 200, "(service)"},
      {"POST", "/mcp?token=" + token, {}, 200, "(service)"},
      // Never from the address.
      {"POST", "/mcp?token=agent-token", {}, 401, "Unauthorized"},
      {"POST", "/mcp", {{"x-varmello-token", "agent-token2"}}, 401, "Unauthorized"},
      {"POST", "/mcp", {}, 401, "Unauthorized"},
      // Every other route takes it as a wrong token.
      {"GET", "/api/vfs/raw", {{"x-varmello-token", "agent-token"}}, 401, "Unauthorized"},
      {"GET", "/api/vfs/raw", {{"authorization", "Bearer agent-token"}}, 401, "Unauthorized"},
      {"GET", "/api/vfs/raw?token=agent-token", {}, 401, "Unauthorized"},
      {"GET", "/api/vfs/raw", {{"x-varmello-token", token}}, 200, "(service)"},
  };
  // The lookups add up to six: one for each of the first three cases, two where a wrong header
  // precedes the right bearer, and one for "agent-token2". The service's token, query tokens and
  // requests without a header candidate cause none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Reply reply = testing::request(server.port(), c.method, c.target, c.headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  // The routes without agent tokens never looked one up.
  EXPECT_EQ(lookups.load(), 6);

  // Agent tokens extend the token check, so admitting them on a route without require_token is a
  // setup error, reported through status().
  Router unchecked;
  unchecked.get("/s/{slug}", who).admit_agent_tokens("/s/{slug}", check).with_state(state);
  ASSERT_FALSE(unchecked.status());
  EXPECT_NE(unchecked.status().error().message().find("without the token check"),
            std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon::http
