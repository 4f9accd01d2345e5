#include "daemon/http/api_error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/disk_full.h"
#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;

TEST(ApiErr, ExactBodies) {
  struct Case {
    std::string name;
    Response response;
    unsigned status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"one letter", api_err(400, "x"), 400, R"({"ok":false,"error":"x"})"},
      {"empty text", api_err(500, std::string()), 500, R"({"ok":false,"error":""})"},
      {"escapes", api_err(404, std::string("a \"q\" \\ b\nc\td\x01")), 404,
       R"({"ok":false,"error":"a \"q\" \\ b\nc\td\u0001"})"},
      {"Hungarian stays UTF-8", api_err(423, "Zárolt széf: előbb nyisd fel"), 423,
       R"({"ok":false,"error":"Zárolt széf: előbb nyisd fel"})"},
      {"error with its cause",
       api_err(500, base::Error::io("cannot open catalog.db")
                        .with_cause(base::Error::io("No such file or directory (os error 2)"))),
       500,
       R"json({"ok":false,"error":"cannot open catalog.db: No such file or directory (os error 2)"})json"},
      {"os error", api_err(500, std::make_error_code(std::errc::no_such_file_or_directory)), 500,
       R"json({"ok":false,"error":"No such file or directory (os error 2)"})json"},
      {"exception", api_err(502, std::runtime_error("error sending request")), 502,
       R"({"ok":false,"error":"error sending request"})"},
      // A full disk is never the client's fault, whatever the route answers other failures with.
      {"full disk from SQLite", api_err(400, base::disk_full_error("database or disk is full")),
       507,
       R"({"ok":false,"error":"Megtelt a lemez (The disk is full): database or disk is full"})"},
      {"full disk from the system",
       api_err(500, base::Error::io("Failed to save")
                        .with_cause(base::Error::io("No space left on device (os error 28)"))),
       507,
       R"json({"ok":false,"error":"Megtelt a lemez (The disk is full): Failed to save: No space left on device (os error 28)"})json"},
  };
  for (const auto& [name, response, status, body] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(response.header("content-type"), "application/json");
  }
  EXPECT_EQ(api_err(400, "x").body.size(), 24u);
}

TEST(ApiErr, BytesOnTheWire) {
  AppState state;
  Router router;
  router
      .get("/api/fail",
           [](AppState&, Request&) -> asio::awaitable<Response> {
             co_return api_err(400, "Érvénytelen kérés: \"név\"");
           })
      .with_state(state);
  testing::TestServer server(std::move(router));
  testing::Reply reply = testing::request(server.port(), "GET", "/api/fail");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.header("content-type"), "application/json");
  EXPECT_EQ(reply.body, "{\"ok\":false,\"error\":\"Érvénytelen kérés: \\\"név\\\"\"}");
  EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));
}

}  // namespace
}  // namespace varmello::daemon::http
