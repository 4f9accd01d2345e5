/*
 * Checks the router over HTTP, by sending requests to a test server built from a route table, and
 * directly, by asking status() and routes() about tables built in the test. The handlers made by
 * answer() echo their name and parameters, so a reply's body shows which route matched and with
 * which values, and a counter in the shared state shows whether a handler ran. Each test declares
 * that state before the router or server that points to it, so the state is destroyed last.
 */
#include "daemon/http/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/http/http_test_support.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

// Answers with its name and the path parameters it received.
Handler answer(std::string name) {
  // The coroutine reads the captured name from the closure while it runs, so the std::function
  // holding it must live until the answer is done; the router's entry keeps it.
  return [name](AppState& state, Request& request) -> asio::awaitable<Response> {
    ++state.handler_calls;
    std::string body = name;
    for (const auto& [key, value] : request.path_params()) body += " " + key + "=" + value;
    co_return text_response(200, body);
  };
}

// with_state stands last because it binds only routes already registered. No token, cross-origin
// rule or folder is set, so an unknown "/api" path gets the empty 404.
Router drive_routes(AppState& state) {
  Router router;
  router.get("/api/health", answer("health"))
      .get("/api/drives/scans", answer("scans"))
      .get("/api/drives/{id}", answer("drive"))
      .get("/api/drives/{id}/files", answer("files"))
      .post("/api/vault/secrets", answer("create"))
      .get("/api/vault/secrets", answer("list"))
      .del("/api/projects/{id}/folders/{folder_id}", answer("unlink"))
      .get("/", answer("root"))
      .with_state(state);
  return router;
}

TEST(Router, RoutesByPathThenMethod) {
  AppState state;
  TestServer server(drive_routes(state));
  // An empty allow means the header must be absent, not that it goes unchecked.
  struct Case {
    std::string method;
    std::string target;
    unsigned status;
    std::string body;
    std::optional<std::string> allow;
  };
  // The path is split before it is decoded, so "%2F" yields a slash inside a value. "%FF" decodes
  // to a lone byte that cannot occur in UTF-8, hence the 400. The order "POST,GET,HEAD" follows
  // drive_routes, which registers POST first.
  const std::vector<Case> cases = {
      {"GET", "/api/health", 200, "health", {}},
      {"GET", "/api/health?verbose=1", 200, "health", {}},
      {"GET", "/", 200, "root", {}},
      // A final "/" is a segment of its own; literals keep their case.
      {"GET", "/api/health/", 404, "", {}},
      {"GET", "/API/health", 404, "", {}},
      {"GET", "/nothing/here", 404, "", {}},
      {"GET", "//api/health", 404, "", {}},
      // A known path with another method: 405 and the path's methods, HEAD after GET.
      {"DELETE", "/api/health", 405, "", "GET,HEAD"},
      {"PUT", "/api/vault/secrets", 405, "", "POST,GET,HEAD"},
      {"PATCH", "/api/drives/d1", 405, "", "GET,HEAD"},
      {"GET", "/api/projects/p/folders/f", 405, "", "DELETE"},
      // The literal wins where it shares a position with a parameter...
      {"GET", "/api/drives/scans", 200, "scans", {}},
      {"GET", "/api/drives/d1", 200, "drive id=d1", {}},
      // ...but a path the literal branch cannot complete still matches the parameter.
      {"GET", "/api/drives/scans/files", 200, "files id=scans", {}},
      // Parameters arrive percent-decoded; "+" is not a space in a path.
      {"GET", "/api/drives/caf%C3%A9%20%2F1", 200, "drive id=café /1", {}},
      {"GET", "/api/drives/a+b", 200, "drive id=a+b", {}},
      {"GET", "/api/drives/50%25", 200, "drive id=50%", {}},
      {"DELETE", "/api/projects/p%201/folders/f%2F2", 200, "unlink id=p 1 folder_id=f/2", {}},
      // A parameter matches one non-empty segment only.
      {"GET", "/api/drives//files", 404, "", {}},
      {"GET", "/api/drives/d1/files/extra", 404, "", {}},
      {"GET",
       "/api/drives/%FF",
       400,
       "Invalid URL: path parameter `id` is not valid UTF-8 once percent-decoded",
       {}},
  };
  for (const auto& [method, target, status, body, allow] : cases) {
    SCOPED_TRACE(method + " " + target);
    Reply reply = testing::request(server.port(), method, target);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, body);
    EXPECT_EQ(reply.header("allow"),
              allow ? std::optional<std::string_view>(*allow) : std::optional<std::string_view>());
  }
}

TEST(Router, HeadIsAnsweredByTheGetHandlerWithoutBody) {
  AppState state;
  TestServer server(drive_routes(state));
  testing::Client client(server.port());
  Reply head = client.send("HEAD", "/api/drives/d1");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"), "11");  // "drive id=d1"
  EXPECT_EQ(head.header("content-type"), kTextContentType);
  // The connection is still in step: the next answer is whole.
  Reply get = client.send("GET", "/api/drives/d1");
  EXPECT_EQ(get.body, "drive id=d1");
  // Two calls: HEAD runs the GET handler in full, and only the body is held back.
  EXPECT_EQ(state.handler_calls, 2);
}

TEST(Router, NotFoundAndMethodAnswersAreEmpty) {
  AppState state;
  TestServer server(drive_routes(state));
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/missing"}, {"POST", "/api/health"}}) {
    SCOPED_TRACE(method + " " + target);
    Reply reply = testing::request(server.port(), method, target);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.header("content-length"), "0");
    EXPECT_FALSE(reply.header("content-type"));
  }
  EXPECT_EQ(state.handler_calls, 0);
}

TEST(Router, StatusReportsTableFaults) {
  AppState state;
  // expected_part is a piece of the message, since status() puts its own prefix before the
  // recorded text.
  struct Case {
    std::string name;
    std::function<void(Router&)> build;
    std::string expected_part;
  };
  const std::vector<Case> cases = {
      {"method twice", [&](Router& r) { r.get("/a", answer("1")).get("/a", answer("2")); },
       "GET registered twice on /a"},
      {"no leading slash", [&](Router& r) { r.get("a", answer("1")); }, "must begin with"},
      {"bad parameter", [&](Router& r) { r.get("/a/{b-c}", answer("1")); }, "bad parameter name"},
      {"unclosed brace", [&](Router& r) { r.get("/a/{b", answer("1")); }, "bad segment"},
      {"parameter twice", [&](Router& r) { r.get("/a/{id}/{id}", answer("1")); },
       "parameter named twice"},
      {"same shape",
       [&](Router& r) { r.get("/a/{id}", answer("1")).post("/a/{key}", answer("2")); },
       "match the same requests"},
      {"limit without route", [&](Router& r) { r.body_limit("/upload", kLargeBodyLimit); },
       "body limit for a path with no route"},
      {"merged twice",
       [&](Router& r) {
         // This router binds its own state, but the merge drops its entry, so the "/a" that
         // remains is the one bound after build.
         Router other;
         other.get("/a", answer("2")).with_state(state);
         r.get("/a", answer("1")).merge(std::move(other));
       },
       "is in both merged routers"},
  };
  for (const auto& [name, build, expected_part] : cases) {
    SCOPED_TRACE(name);
    Router router;
    build(router);
    // Binding the state rules out the "no state bound" complaint, so a failing status can come
    // only from the mistake under test.
    router.with_state(state);
    auto status = router.status();
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message().find(expected_part), std::string::npos)
        << status.error().message();
  }

  // A missing state is not recorded at registration: status() looks for it on each call, so
  // binding it afterwards makes the same table sound.
  Router unbound;
  unbound.get("/a", answer("1"));
  ASSERT_FALSE(unbound.status());
  EXPECT_NE(unbound.status().error().message().find("no state bound to /a"), std::string::npos);
  unbound.with_state(state);
  EXPECT_TRUE(unbound.status());
}

TEST(Router, ListsItsTableWithProtectionAndLimits) {
  AppState state;
  Router protected_routes;
  // The order of calls counts: the limit needs its path registered, and require_token covers the
  // paths known so far, here two.
  protected_routes.get("/api/pellinor/items", answer("list"))
      .post("/api/pellinor/items", answer("add"))
      .body_limit("/api/pellinor/items", kLargeBodyLimit)
      .get("/ws", answer("ws"))
      .require_token("t")
      .with_state(state);
  Router public_routes;
  public_routes.get("/s/{slug}", answer("share")).with_state(state);
  // Merged after require_token, so "/s/{slug}" comes in without a token, as the last expectation
  // checks.
  protected_routes.merge(std::move(public_routes));
  ASSERT_TRUE(protected_routes.status());

  auto routes = protected_routes.routes();
  // Four registrations give three rows, because GET and POST on one path share an entry. Rows
  // follow registration order, with merged paths at the end.
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].path, "/api/pellinor/items");
  // HEAD is not listed, though GET answers it.
  EXPECT_EQ(routes[0].methods, (std::vector<Method>{Method::get, Method::post}));
  EXPECT_TRUE(routes[0].token_required);
  EXPECT_EQ(routes[0].body_limit, kLargeBodyLimit);
  EXPECT_EQ(routes[1].path, "/ws");
  EXPECT_EQ(routes[1].body_limit, kDefaultBodyLimit);
  EXPECT_EQ(routes[2].path, "/s/{slug}");
  EXPECT_FALSE(routes[2].token_required);
}

}  // namespace
}  // namespace varmello::daemon::http
