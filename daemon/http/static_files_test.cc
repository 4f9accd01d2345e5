/*
 * Drives StaticFolder over HTTP: a fixture writes a small tree on disk, a Router takes that folder
 * as its fallback, and a TestServer answers requests whose status, body and headers are compared
 * with literal values. The fixture is built anew for each test, so a test may add, age or remove
 * files without touching the others. Changes to the tree come before the server that must see them
 * starts, though lookups read the disk on each request. The last test calls StaticFolder::open
 * directly, without a server.
 */
#include "daemon/http/static_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::Reply;
using testing::TestServer;

// Creates missing parent folders first, since an ofstream does not. The stream is a temporary, so
// it is flushed and closed by the end of the statement and the file is complete before the next
// line runs. Binary mode keeps the byte counts the range and length checks rely on.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// ui/ is served; secret.txt and outside/ lie beside it and must never come out.
class StaticFallback : public ::testing::Test {
 protected:
  StaticFallback() {
    const fs::path ui = dir_.path() / "ui";
    write(ui / "index.html", "<html>app</html>");
    write(ui / "assets" / "app.js", "console.log(1)");
    // The upper-case extension exercises the lowercasing in content_type_for: ".SVG" has to find
    // the ".svg" entry.
    write(ui / "assets" / "logo.SVG", "<svg/>");
    write(ui / "docs" / "index.html", "<html>docs</html>");
    // A folder that exists but has no index.html, so look_up falls past its directory branch to
    // the root's index.
    write(ui / "empty-folder" / "readme.txt", "no index here");
    write(ui / "a b.txt", "spaced");
    write(dir_.path() / "secret.txt", "TOP SECRET");
    write(dir_.path() / "outside" / "secret.txt", "TOP SECRET");
    // Both links exist inside ui/ but resolve outside it. The check is made on the canonical path,
    // so they are refused, while inner-link.js below resolves to a file within the root and is
    // served.
    fs::create_directory_symlink(dir_.path() / "outside", ui / "link-out");
    fs::create_symlink(dir_.path() / "secret.txt", ui / "secret-link.txt");
    fs::create_symlink(ui / "assets" / "app.js", ui / "inner-link.js");
  }

  // With a folder, the fallback is opened without a wall, so only the folder's own boundary limits
  // what is served. Without one, no fallback is set, and the routes stay the same.
  Router router(bool with_folder) {
    Router routes;
    routes
        .get("/api/health",
             [](AppState&, Request&) -> asio::awaitable<Response> {
               co_return text_response(200, "health");
             })
        .require_token("t")
        .with_state(state_);
    routes.cors(CorsRule(CorsSettings{"quendrial", "example.test"}));
    if (with_folder) {
      auto folder = StaticFolder::open(dir_.path() / "ui");
      EXPECT_TRUE(folder);
      routes.static_fallback(std::move(*folder));
    }
    return routes;
  }

  base::testing::TempDir dir_;
  AppState state_;
};

TEST_F(StaticFallback, ServesFilesFoldersAndTheInterfaceIndex) {
  TestServer server(router(true));
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
    std::string content_type;
  };
  // "/assets//app.js" and "/assets/./app.js" both reduce to assets/app.js because relative_path
  // skips empty and "." segments. "/projects/42/board" names nothing on disk, and "/empty-folder/"
  // a folder without an index; both end at the root's index.html with status 200.
  const std::vector<Case> cases = {
      {"/", 200, "<html>app</html>", "text/html; charset=utf-8"},
      {"/index.html", 200, "<html>app</html>", "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/assets/logo.SVG", 200, "<svg/>", "image/svg+xml"},
      {"/a%20b.txt", 200, "spaced", "text/plain; charset=utf-8"},
      {"/assets//app.js", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/assets/./app.js", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/inner-link.js", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/docs/", 200, "<html>docs</html>", "text/html; charset=utf-8"},
      // Client-side routes of the interface, and /api/ paths with no route, load the index.
      {"/projects/42/board", 200, "<html>app</html>", "text/html; charset=utf-8"},
      // An API path no route has is a wrong call, not a page: the API's error answer.
      {"/api/nothing-here", 404, R"({"ok":false,"error":"Not Found"})", "application/json"},
      {"/empty-folder/", 200, "<html>app</html>", "text/html; charset=utf-8"},
      // Routes still win, behind their token.
      {"/api/health", 401, "Unauthorized", "text/plain; charset=utf-8"},
  };
  for (const auto& [target, status, body, content_type] : cases) {
    SCOPED_TRACE(target);
    Reply reply = testing::request(server.port(), "GET", target);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, body);
    EXPECT_EQ(reply.header("content-type"), content_type);
  }
  // The fallback answers outside the cross-origin rule.
  Reply file = testing::request(server.port(), "GET", "/assets/app.js",
                                {{"origin", "http://localhost:3000"}});
  EXPECT_FALSE(file.header("access-control-allow-origin"));
  // app.js has no .br or .gz beside it, so the folder adds no "vary" of its own either.
  EXPECT_FALSE(file.header("vary"));
}

TEST_F(StaticFallback, RedirectsFolderPathsAndServesRanges) {
  TestServer server(router(true));
  // "docs" is a directory asked for without a final slash, so look_up answers redirect before it
  // looks for an index. The query is appended after the added slash, which keeps x=1 out of the
  // path.
  Reply redirect = testing::request(server.port(), "GET", "/docs?x=1");
  EXPECT_EQ(redirect.status, 307);
  EXPECT_EQ(redirect.header("location"), "/docs/?x=1");
  // "//docs/" would be the host "docs" to a browser: the redirect stays on this host.
  for (std::string target : {"//docs", "///docs", "//docs?x=1"}) {
    SCOPED_TRACE(target);
    Reply same_host = testing::request(server.port(), "GET", target);
    EXPECT_EQ(same_host.status, 307);
    // Only the prefix is compared because the third target also carries its query: "//docs?x=1"
    // leads to "/docs/?x=1".
    EXPECT_TRUE(same_host.header("location")->starts_with("/docs/"));
  }

  // Both ends of a byte range are inclusive: 0-6 is seven bytes, "console", out of the 14 in
  // "console.log(1)".
  Reply range = testing::request(server.port(), "GET", "/assets/app.js", {{"range", "bytes=0-6"}});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "console");
  EXPECT_EQ(range.header("content-range"), "bytes 0-6/14");

  // A HEAD answer keeps the length of the file it describes: write_response takes content-length
  // from the source and then sends an empty body.
  Reply head = testing::request(server.port(), "HEAD", "/assets/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("content-length"), "14");

  // The method is checked before the path is looked up, so even a file that exists answers 405.
  // The "allow" value is compared exactly, with no space after the comma.
  for (std::string method : {"POST", "DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    Reply refused = testing::request(server.port(), method, "/assets/app.js");
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(refused.header("allow"), "GET,HEAD");
  }
}

TEST_F(StaticFallback, NothingOutsideTheFolderIsServed) {
  TestServer server(router(true));
  // The attempts are stopped at different points. Segments are split on "/" first and decoded
  // afterwards, so "%2e%2e" becomes ".." and "..%2fsecret.txt" becomes one segment containing a
  // slash; relative_path rejects both, as it does the decoded NUL. The link targets pass that step
  // and are refused in look_up once canonical has resolved them.
  const std::vector<std::string> attempts = {
      "/../secret.txt",
      "/assets/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E/secret.txt",
      "/assets/%2e%2e/%2e%2e/secret.txt",
      "/..%2fsecret.txt",
      "/..%2Fsecret.txt",
      "/assets%2f..%2f..%2fsecret.txt",
      "/%2e%2e%2fsecret.txt",
      "/.%2e/secret.txt",
      "/link-out/secret.txt",
      "/link-out/",
      "/secret-link.txt",
      "/secret.txt%00.html",
  };
  for (const std::string& target : attempts) {
    SCOPED_TRACE(target);
    testing::Client client(server.port());
    // Sent as written: no client-side normalisation of the dots.
    Reply reply = client.send_raw("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(reply.body.find("TOP SECRET"), std::string::npos);
    // The status matters as well as the body: a refused path must not fall through to the index,
    // which would answer 200.
    EXPECT_EQ(reply.status, 404);
  }
}

TEST_F(StaticFallback, WithoutFolderOrIndexUnmatchedRequestsGetTheEmpty404) {
  {
    // The inner block ends this server before index.html is removed and the second one starts.
    TestServer server(router(false));
    Reply reply = testing::request(server.port(), "GET", "/projects/42");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "");
  }
  fs::remove(dir_.path() / "ui" / "index.html");
  TestServer server(router(true));
  // open requires only a directory, so the folder is still accepted without an index. Unmatched
  // paths then have nothing to fall back to, while files named directly are still found.
  EXPECT_EQ(testing::request(server.port(), "GET", "/projects/42").status, 404);
  EXPECT_EQ(testing::request(server.port(), "GET", "/assets/app.js").status, 200);
}

// The build's compressed copies are sent to a browser that takes them; anyone else, a byte
// range, and a copy older than its file get the file itself.
TEST_F(StaticFallback, SendsPrecompressedCopiesAndCacheRules) {
  const fs::path assets = dir_.path() / "ui" / "assets";
  // Each original is written before its copies. A copy whose modification time is earlier than its
  // original's is ignored, so the reverse order could make these copies count as stale; equal
  // times are accepted.
  write(assets / "big.js", "plain-js");
  write(assets / "big.js.br", "brotli-bytes");
  write(assets / "big.js.gz", "gzip-bytes");
  write(assets / "gz-only.css", "plain-css");
  write(assets / "gz-only.css.gz", "gzip-css");
  write(assets / "stale.js", "new-js");
  write(assets / "stale.js.br", "old-brotli");
  fs::last_write_time(assets / "stale.js.br",
                      fs::last_write_time(assets / "stale.js") - std::chrono::hours(1));
  TestServer server(router(true));
  struct Case {
    std::string target;
    std::string accept_encoding;
    std::string body;
    std::optional<std::string> content_encoding;
  };
  // The server's order decides, not the header's: br is tried before gzip, so "gzip, deflate, br"
  // gets the .br copy. A weight made only of zeros and dots refuses a coding, so "br;q=0,
  // gzip;q=1" moves on to gzip. "*" stands for codings the header does not name. gz-only.css has
  // no .br, so accepting br first still ends at gzip.
  const std::vector<Case> cases = {
      {"/assets/big.js", "gzip, deflate, br", "brotli-bytes", "br"},
      {"/assets/big.js", "BR;q=0.5", "brotli-bytes", "br"},
      {"/assets/big.js", "gzip", "gzip-bytes", "gzip"},
      {"/assets/big.js", "br;q=0, gzip;q=1", "gzip-bytes", "gzip"},
      {"/assets/big.js", "br;q=0.0, gzip;q=0", "plain-js", std::nullopt},
      {"/assets/big.js", "*", "brotli-bytes", "br"},
      {"/assets/big.js", "*;q=0", "plain-js", std::nullopt},
      {"/assets/big.js", "identity", "plain-js", std::nullopt},
      {"/assets/big.js", "", "plain-js", std::nullopt},
      {"/assets/gz-only.css", "br, gzip", "gzip-css", "gzip"},
      {"/assets/stale.js", "br", "new-js", std::nullopt},
  };
  for (const auto& [target, accept, body, encoding] : cases) {
    SCOPED_TRACE(target + " / " + accept);
    Headers headers;
    // An empty entry sends no header at all; serve reads a missing header as an empty string,
    // which accepts no coding.
    if (!accept.empty()) headers.push_back({"accept-encoding", accept});
    Reply reply = testing::request(server.port(), "GET", target, headers);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, body);
    EXPECT_EQ(reply.header("content-encoding"), encoding);
    // The type comes from the original's name; taken from "big.js.br" it would be
    // application/octet-stream.
    EXPECT_EQ(reply.header("content-type"), target.ends_with(".css")
                                                ? "text/css; charset=utf-8"
                                                : "text/javascript; charset=utf-8");
    EXPECT_EQ(reply.header("cache-control"), "public, max-age=31536000, immutable");
  }
  EXPECT_EQ(testing::request(server.port(), "GET", "/assets/big.js", {{"accept-encoding", "br"}})
                .header("vary"),
            "accept-encoding");
  // A range is a range of the file itself.
  Reply range = testing::request(server.port(), "GET", "/assets/big.js",
                                 {{"accept-encoding", "br"}, {"range", "bytes=0-4"}});
  // A range skips the search for compressed copies, so bytes 0-4 are cut from "plain-js" even
  // though br is accepted.
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "plain");
  EXPECT_FALSE(range.header("content-encoding"));
  // The page and the client routes that load it are checked on every load.
  for (std::string target : {"/", "/index.html", "/projects/42/board", "/docs/"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(testing::request(server.port(), "GET", target).header("cache-control"), "no-cache");
  }
}

// A folder that holds files the service keeps for itself (as a home folder or a configuration
// folder's parent would): the fallback answers without the token, so none of them comes out,
// by any path, link or compressed copy, and the interface is still served.
TEST_F(StaticFallback, FilesTheWallHoldsAreNotServed) {
  const fs::path ui = dir_.path() / "ui";
  write(ui / "own" / "vault" / "catalog.db", "TOP SECRET");
  // Gives "/own/" an index that would be served if the directory itself were not refused first.
  write(ui / "own" / "index.html", "TOP SECRET");
  write(ui / "api-token", "TOP SECRET");
  fs::create_symlink(ui / "own" / "vault" / "catalog.db", ui / "assets" / "db-link");
  write(ui / "assets" / "style.css", "body{}");
  // The link sits at the name where a compressed copy is looked for, but resolves to a walled
  // file. Siblings pass the same may_serve check as the file itself, so this one is skipped and
  // the plain stylesheet is sent.
  fs::create_symlink(ui / "api-token", ui / "assets" / "style.css.br");
  const std::vector<fs::path> own = {ui / "own", ui / "api-token"};
  // The wall is called for each request on the blocking pool, so the lambda holds its own copy of
  // the list.
  auto folder = StaticFolder::open(ui, [own] { return base::WalledFolders(own); });
  ASSERT_TRUE(folder);
  Router routes;
  routes.static_fallback(std::move(*folder));
  TestServer server(std::move(routes));

  // "/own" must give 404 rather than a redirect: the wall is consulted before the directory
  // branch. "db-link" lies under assets/ but is judged by the path it resolves to.
  const std::vector<std::string> attempts = {
      "/own/vault/catalog.db",    "/own/",      "/own",
      "/own/index.html",          "/api-token", "/assets/db-link",
      "/./own/vault//catalog.db",
  };
  for (const std::string& target : attempts) {
    SCOPED_TRACE(target);
    Reply reply = testing::request(server.port(), "GET", target);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body.find("TOP SECRET"), std::string::npos);
  }
  Reply css =
      testing::request(server.port(), "GET", "/assets/style.css", {{"accept-encoding", "br"}});
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, "body{}");
  EXPECT_FALSE(css.header("content-encoding"));
  EXPECT_EQ(testing::request(server.port(), "GET", "/").body, "<html>app</html>");
  EXPECT_EQ(testing::request(server.port(), "GET", "/projects/42").body, "<html>app</html>");
}

TEST(StaticFolderOpen, OnlyAnExistingDirectory) {
  base::testing::TempDir dir;
  write(dir.path() / "file.txt", "x");
  EXPECT_TRUE(StaticFolder::open(dir.path()));
  EXPECT_FALSE(StaticFolder::open(dir.path() / "file.txt"));
  EXPECT_FALSE(StaticFolder::open(dir.path() / "missing"));
  // The "." parts must vanish from root(). The expected value is canonical too, since the
  // temporary folder's own path may run through a symbolic link.
  auto folder = StaticFolder::open(dir.path() / "." / ".");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->root(), fs::canonical(dir.path()));
}

}  // namespace
}  // namespace varmello::daemon::http
