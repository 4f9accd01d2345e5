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

TEST(ApiErr, TheErrorDecidesTheStatusWhereTheRouteLeavesItToIt) {
  const base::Error full_disk =
      base::Error::io("Failed to save rules.json")
          .with_cause(base::Error::io("No space left on device (os error 28)"));
  const struct {
    const char* name;
    base::Error error;
    unsigned status;
  } cases[] = {
      {"full disk", full_disk, 507},
      {"full disk below a not found", base::Error::not_found("x").with_cause(full_disk), 507},
      {"not found", base::Error::not_found("Nincs ilyen boríték"), 404},
      {"invalid input", base::Error::invalid("bad id"), 400},
      {"conflict", base::Error::conflict("changed meanwhile"), 409},
      {"permission", base::Error::permission("Permission denied (os error 13)"), 403},
      {"io", base::Error::io("Input/output error (os error 5)"), 500},
      {"internal", base::Error::internal("poisoned lock"), 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_status(c.error), c.status);
    const Response answer = api_err(c.error);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_NE(answer.body.find(c.error.message()), std::string::npos) << answer.body;
  }
}

TEST(ApiErr, ARoutesOwnTextAboutAFullDiskSaysSoUnder507) {
  const base::Error full_disk = base::disk_full_error("database or disk is full");
  const struct {
    const char* name;
    Response response;
    unsigned status;
    std::string body;
  } cases[] = {
      {"full disk", api_err(400, "Nem hozható létre a célmappa (/x): mkdir /x", full_disk), 507,
       R"({"ok":false,"error":"Megtelt a lemez (The disk is full): Nem hozható létre a célmappa (/x): mkdir /x"})"},
      {"named already", api_err(500, "Mentés: " + full_disk.to_string(), full_disk), 507,
       R"({"ok":false,"error":"Mentés: Megtelt a lemez (The disk is full): database or disk is full"})"},
      {"another failure keeps the route's status",
       api_err(400, "PDF nem olvasható: x", base::Error::io("x")), 400,
       R"({"ok":false,"error":"PDF nem olvasható: x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(c.response.body, c.body);
  }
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
