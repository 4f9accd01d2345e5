// The cloud-storage connection routes through the service's real route table on a temporary
// configuration: the store's rules as callers see them, the reachability test against loopback
// listeners and under the local-only network mode, and mount and unmount.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/cloud/mount_folder.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"
#include "testing/raw_reply_server.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;
using varmello::testing::closed_loopback_port;
using varmello::testing::LoopbackServer;

// Gives a test its own configuration folder and its own home folder, and sends requests through a
// harness built on that configuration. The helpers wrap the calls that most tests repeat: create a
// connection, run its reachability test, switch to the local-only mode.
class CloudConnectionRoutesTest : public ::testing::Test {
 protected:
  // HOME belongs to the whole process, so the old value is kept for TearDown. The harness member
  // is already built when this runs, so only code that reads HOME afterwards sees the temporary
  // folder.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    // The text is copied before setenv, which may invalidate the pointer getenv gave. An unset
    // HOME gives null, and a std::string must not be built from that.
    saved_home_ = home ? home : "";
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  // GoogleTest runs this after a failed assertion in the test body too, so a later test in the
  // same process does not inherit a deleted folder as its HOME.
  void TearDown() override { ::setenv("HOME", saved_home_.c_str(), 1); }

  // Posts the body and hands back the stored connection as the service answered it. The check is
  // EXPECT because ASSERT returns without a value and does not compile here, so a failed create is
  // reported and the test goes on.
  nlohmann::json create(nlohmann::json body) {
    auto answer = api_.post("/api/cloud/connections", body);
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return json_of(answer);
  }
  // Runs the reachability test of one connection. An endpoint that cannot be reached still answers
  // 200, with "error" as the status inside the body; callers pass another code where the request
  // itself is refused, such as 451 in the local-only mode.
  nlohmann::json test_of(const std::string& id, unsigned expected_status = 200) {
    auto answer = api_.post("/api/cloud/connections/" + id + "/test", nlohmann::json::object());
    EXPECT_EQ(answer.status, expected_status) << answer.body;
    return json_of(answer);
  }
  // ASSERT leaves just this helper: after a failure here the calling test still goes on.
  void set_local_only() {
    auto saved = api_.put("/api/network/sovereignty", {{"mode", "local_only"}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
  }

  TempDir config_;
  TempDir home_;
  std::string saved_home_;
  // Declared after config_, whose path it takes. Members are built in order of declaration and
  // destroyed in reverse, so the configuration folder exists before the harness and outlives it.
  RouteHarness api_{config_.path()};
};

TEST_F(CloudConnectionRoutesTest, CreateListUpdateAndDeleteFollowTheStoreRules) {
  EXPECT_EQ(api_.get("/api/cloud/connections").body, "[]");
  // A name made of spaces counts as empty.
  EXPECT_EQ(api_.post("/api/cloud/connections", {{"name", "  "}, {"provider", "s3"}}).status, 400u);
  EXPECT_EQ(error_of(api_.post("/api/cloud/connections", {{"name", " "}, {"provider", "s3"}})),
            "Connection name cannot be empty");
  // The provider is left out. Any error status will do here; the listing below then shows that
  // none of the refused requests left a row behind.
  EXPECT_GE(api_.post("/api/cloud/connections", {{"name", "x"}}).status, 400u);
  EXPECT_EQ(api_.get("/api/cloud/connections").body, "[]");

  // Port 0 asks for the provider's default and any other port is kept: "sftp" with 0 is stored as
  // 22, "sftp" with 2222 stays 2222.
  struct PortCase {
    const char* provider;
    int port;
    int stored;
  };
  for (const auto& [provider, port, stored] :
       {PortCase{"sftp", 0, 22}, PortCase{"ftps", 0, 990}, PortCase{"ftp", 0, 21},
        PortCase{"dropbox", 0, 443}, PortCase{"sftp", 2222, 2222}}) {
    SCOPED_TRACE(provider);
    auto made =
        create({{"name", std::string(provider) + " box"}, {"provider", provider}, {"port", port}});
    EXPECT_EQ(made["port"], stored);
    EXPECT_EQ(made["status"], "untested");
    // The request named no id, so the service made one with its own prefix.
    EXPECT_TRUE(made["id"].get<std::string>().starts_with("cld_"));
  }

  auto first = create(
      {{"id", "cld_fixed"}, {"name", "Box"}, {"provider", "webdav"}, {"host", "dav.example.org"}});
  // Posting an id that is already stored replaces that connection instead of adding one or
  // failing. The creation time is carried over, but other fields are not merged: the host
  // "dav.example.org" of the first request is gone.
  auto second = create({{"id", "cld_fixed"}, {"name", "Box 2"}, {"provider", "webdav"}});
  EXPECT_EQ(second["created_at_ms"], first["created_at_ms"]);
  // Left-out fields take the request defaults.
  EXPECT_EQ(second["host"], "");
  EXPECT_EQ(second["remote_path"], "/");
  EXPECT_EQ(second["usage_mode"], "backup_only");
  EXPECT_EQ(second["sync_mode"], "structure");
  EXPECT_EQ(second["backup_schedule"], "manual");

  // The id in the path wins over the one in the body. No connection "cld_path" existed before, so
  // this also shows that a PUT creates what it does not find.
  auto put = api_.put("/api/cloud/connections/cld_path",
                      {{"id", "cld_body"}, {"name", "Pathed"}, {"provider", "ftp"}});
  ASSERT_EQ(put.status, 200u) << put.body;
  EXPECT_EQ(json_of(put)["id"], "cld_path");

  // Deleting an unknown id is told by "ok" being false in the body, not by an error message.
  EXPECT_EQ(json_of(api_.del("/api/cloud/connections/cld_none")), nlohmann::json({{"ok", false}}));
  EXPECT_EQ(json_of(api_.del("/api/cloud/connections/cld_path")), nlohmann::json({{"ok", true}}));
  EXPECT_EQ(api_.get("/api/cloud/connections/cld_path/x").status, 404u);
}

TEST_F(CloudConnectionRoutesTest, TheSecretGoesToTheVaultAndIsNeverEchoed) {
  const std::string secret = "s3cr3t-AKIA-never-echoed";
  // The vault has not been set up yet. The connection is made all the same, but it reports no
  // secret, so a caller can tell that the credential was not kept.
  auto locked = create({{"name", "Locked"}, {"provider", "s3"}, {"secret_plaintext", secret}});
  EXPECT_EQ(locked["has_secret"], false);

  ASSERT_EQ(api_.post("/api/vault/init", {{"password", "correct horse"}}).status, 200u);
  // The same kind of request once the vault is there: the connection now holds the id of the
  // vault's entry in place of the secret itself.
  auto stored = create({{"name", "Bucket"}, {"provider", "s3"}, {"secret_plaintext", secret}});
  EXPECT_EQ(stored["has_secret"], true);
  EXPECT_FALSE(stored["vault_secret_id"].get<std::string>().empty());
  auto listed = api_.get("/api/cloud/connections");
  EXPECT_EQ(listed.body.find(secret), std::string::npos);
  auto secrets = api_.get("/api/vault/secrets");
  // The vault's entry is labelled after the connection's name, and the vault's own listing does
  // not show the value either.
  EXPECT_NE(secrets.body.find("Astrevina: Bucket"), std::string::npos) << secrets.body;
  EXPECT_EQ(secrets.body.find(secret), std::string::npos);

  // An edit without a secret keeps the stored one.
  auto edited = api_.put("/api/cloud/connections/" + stored["id"].get<std::string>(),
                         {{"name", "Bucket"}, {"provider", "s3"}});
  EXPECT_EQ(json_of(edited)["vault_secret_id"], stored["vault_secret_id"]);

  // A password written into the host is the credential too: answered and listed without it.
  auto dav = create({{"name", "Dav"},
                     {"provider", "webdav"},
                     {"host", "https://bob:" + secret + "@dav.example.org/dav"}});
  // Scheme, host and path survive the split. What stood before the "@" is divided at the colon:
  // "bob" becomes the username and the rest goes the way of a secret sent in its own field.
  EXPECT_EQ(dav["host"], "https://dav.example.org/dav");
  EXPECT_EQ(dav["username"], "bob");
  EXPECT_EQ(dav["has_secret"], true);
  EXPECT_EQ(api_.get("/api/cloud/connections").body.find(secret), std::string::npos);
}

TEST_F(CloudConnectionRoutesTest, TcpProbeReportsAReachableAndAnUnreachablePort) {
  // This listener speaks HTTP, yet the "sftp" connection below counts as connected: the probe
  // opens a TCP connection and does not wait for the provider's protocol.
  LoopbackServer listener([](http::Request&) -> boost::asio::awaitable<http::Response> {
    co_return http::text_response(200, "ok");
  });
  auto open = create(
      {{"name", "Open"}, {"provider", "sftp"}, {"host", "127.0.0.1"}, {"port", listener.port()}});
  auto reached = test_of(open["id"]);
  EXPECT_EQ(reached["status"], "connected");
  EXPECT_EQ(reached["detail"], "TCP port " + std::to_string(listener.port()) +
                                   " elérhető (127.0.0.1:" + std::to_string(listener.port()) + ")");
  // The outcome is written onto the connection as well as returned, together with the time of the
  // check.
  EXPECT_EQ(reached["connection"]["status"], "connected");
  EXPECT_GT(reached["connection"]["last_checked_ms"].get<std::uint64_t>(), 0u);

  // Nothing must be listening on this port, so that the connection attempt fails without leaving
  // the machine.
  const auto closed = closed_loopback_port();
  auto shut =
      create({{"name", "Shut"}, {"provider", "ftp"}, {"host", "127.0.0.1"}, {"port", closed}});
  auto missed = test_of(shut["id"]);
  EXPECT_EQ(missed["status"], "error");
  EXPECT_TRUE(missed["detail"].get<std::string>().starts_with("Kapcsolódási hiba: "))
      << missed["detail"];
  // The detail the caller sees is also what is stored, so a later listing can show why the test
  // failed.
  EXPECT_EQ(missed["connection"]["last_error"], missed["detail"]);

  // The same connection pointed at the listener: success clears the stored error.
  auto moved = api_.put(
      "/api/cloud/connections/" + shut["id"].get<std::string>(),
      {{"name", "Shut"}, {"provider", "ftp"}, {"host", "127.0.0.1"}, {"port", listener.port()}});
  ASSERT_EQ(moved.status, 200u);
  auto again = test_of(shut["id"]);
  EXPECT_EQ(again["status"], "connected");
  EXPECT_EQ(again["connection"]["last_error"], "");

  // A name under ".localhost" is this machine, reached on loopback without a name server (which
  // knows no such name), also in the local-only mode.
  set_local_only();
  // The mixed case matters: the name has to be recognised as local whatever its letters' case. The
  // mode set above stays on for the rest of this test, so the probes below run under it too.
  auto named = create({{"name", "Named"},
                       {"provider", "sftp"},
                       {"host", "Files.LocalHost"},
                       {"port", listener.port()}});
  auto named_reached = test_of(named["id"]);
  EXPECT_EQ(named_reached["status"], "connected") << named_reached["detail"];

  // What the guard judged is what is reached: text past the host that an address reader drops
  // is never handed to a name server, which the local-only mode keeps out.
  for (const char* written : {"127.0.0.1#@files-probe.example", "127.0.0.1/@files-probe.example"}) {
    SCOPED_TRACE(written);
    auto trailing = create(
        {{"name", "Trailing"}, {"provider", "sftp"}, {"host", written}, {"port", listener.port()}});
    auto trailing_reached = test_of(trailing["id"]);
    EXPECT_EQ(trailing_reached["status"], "connected") << trailing_reached["detail"];
  }
  // An IPv6 address is reached as an address, with or without its brackets.
  for (const char* written : {"::1", "[::1]"}) {
    SCOPED_TRACE(written);
    auto six = create({{"name", "Six"}, {"provider", "sftp"}, {"host", written}, {"port", closed}});
    // The port is closed and the machine may have no IPv6, so the test is expected to fail in some
    // way. What counts is that the failure is not one of name lookup, which would mean the address
    // had been treated as a name.
    const std::string detail = test_of(six["id"])["detail"];
    EXPECT_EQ(detail.find("DNS"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("not found"), std::string::npos) << detail;
  }

  // A host of spaces is accepted when the connection is saved and turned down when it is tested.
  // That outcome is stored like a failed probe.
  auto blank = create({{"name", "Blank"}, {"provider", "sftp"}, {"host", "  "}});
  auto refused = test_of(blank["id"]);
  EXPECT_EQ(refused["status"], "error");
  EXPECT_EQ(refused["detail"], "Hiányzó host cím");
  EXPECT_EQ(refused["connection"]["status"], "error");

  // With no connection to store a result on, an unknown id is answered as an error and not as a
  // test result.
  EXPECT_EQ(error_of(api_.post("/api/cloud/connections/cld_none/test", nlohmann::json::object())),
            "Cloud connection not found");
}

TEST_F(CloudConnectionRoutesTest, HttpProbeCountsAnyAnswerAsReachable) {
  LoopbackServer listener([](http::Request&) -> boost::asio::awaitable<http::Response> {
    co_return http::text_response(403, "no");
  });
  // The host holds a whole URL, so its own scheme, port and path are used as written.
  auto dav = create({{"name", "Dav"}, {"provider", "webdav"}, {"host", listener.url("/dav")}});
  auto reached = test_of(dav["id"]);
  EXPECT_EQ(reached["status"], "connected");
  EXPECT_EQ(reached["detail"], "Elérhető (" + listener.url("/dav") + ", HTTP 403)");
  // Keys in ascending order.
  EXPECT_EQ(test_of(dav["id"]).dump().find("{\"connection\""), 0u);

  // Here no HTTP status comes back at all. That is what separates "error" from "connected", and
  // the detail names the URL that was tried.
  auto gone = create({{"name", "Gone"},
                      {"provider", "webdav"},
                      {"host", "http://127.0.0.1:" + std::to_string(closed_loopback_port())}});
  auto missed = test_of(gone["id"]);
  EXPECT_EQ(missed["status"], "error");
  EXPECT_TRUE(missed["detail"].get<std::string>().starts_with("Hálózati hiba (http://127.0.0.1:"))
      << missed["detail"];
}

// Only the status counts: a long body is not read to its end, and a body cut short still came
// with a status.
TEST_F(CloudConnectionRoutesTest, HttpProbeReadsNoMoreThanTheStatusNeeds) {
  LoopbackServer large([](http::Request&) -> boost::asio::awaitable<http::Response> {
    // The body is 4 << 20 bytes, 4 MiB, far more than a probe has reason to take in.
    co_return http::text_response(200, std::string(std::size_t{4} << 20, 'x'));
  });
  // The header promises 50 bytes and 7 follow ("partial"), so a client that insisted on the whole
  // body would report an error despite the 200.
  varmello::testing::RawReplyServer cut(
      {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\nConnection: close\r\n\r\npartial"});
  for (const std::string& url : {large.url("/big"), cut.url("/cut")}) {
    SCOPED_TRACE(url);
    auto made = create({{"name", "Dav"}, {"provider", "webdav"}, {"host", url}});
    auto reached = test_of(made["id"]);
    EXPECT_EQ(reached["status"], "connected");
    EXPECT_EQ(reached["detail"], "Elérhető (" + url + ", HTTP 200)");
  }
}

TEST_F(CloudConnectionRoutesTest, HttpProbeOfABareHostGoesToTheConnectionsPort) {
  // A closed port is enough: the URL that was built shows up in the error detail, so no listener
  // has to speak TLS for the "https" that a bare host is given.
  const int closed = closed_loopback_port();
  const std::string at = "127.0.0.1:" + std::to_string(closed);
  struct Case {
    std::string host;
    int port;
    std::string url;
  };
  for (const auto& [host, port, url] : {
           Case{"127.0.0.1", closed, "https://" + at},
           Case{" 127.0.0.1/remote.php/dav ", closed, "https://" + at + "/remote.php/dav"},
           // a query or fragment right after the host is not taken for part of it
           Case{"127.0.0.1?dav=1", closed, "https://" + at + "?dav=1"},
           Case{"127.0.0.1#dav", closed, "https://" + at + "#dav"},
           // a host that names its port keeps it
           Case{at, 8443, "https://" + at},
       }) {
    SCOPED_TRACE(host);
    auto made = create({{"name", "Dav"}, {"provider", "webdav"}, {"host", host}, {"port", port}});
    auto missed = test_of(made["id"]);
    EXPECT_EQ(missed["status"], "error");
    // The "): " after the URL pins its end, so a port added twice or a lost path would fail the
    // check.
    EXPECT_TRUE(missed["detail"].get<std::string>().starts_with("Hálózati hiba (" + url + "): "))
        << missed["detail"];
  }
}

// The test only asks whether the endpoint answers: a name and password written into the host
// are neither sent as a login nor shown in the detail, which is also stored and listed.
TEST_F(CloudConnectionRoutesTest, HttpProbeSendsNoNameAndPasswordWrittenIntoTheHost) {
  // The marker text tells "no request came" apart from "a request came without the header", which
  // the listener records as an empty string. It is declared before the listener, whose handler
  // keeps a reference to it.
  std::string seen_authorization = "<no request>";
  LoopbackServer listener(
      [&seen_authorization](http::Request& request) -> boost::asio::awaitable<http::Response> {
        seen_authorization = std::string(request.header("authorization").value_or(""));
        co_return http::text_response(401, "no");
      });
  const std::string at = "127.0.0.1:" + std::to_string(listener.port());
  const int closed = closed_loopback_port();
  const std::string closed_at = "127.0.0.1:" + std::to_string(closed);
  struct Case {
    std::string host;
    int port;
    std::string url;
    bool reaches_listener;
  };
  for (const auto& [host, port, url, reaches_listener] : {
           // The credentials end at the last "@" before the path or query. In "?q=a@b" the "@"
           // belongs to the query and stays; in "b%40b:p@55@" the password itself holds one, so
           // stopping at the first would leave "55@" in the URL. The scheme is kept as typed,
           // "HTTP" included. Port 0 does no harm here because these hosts name their own port.
           Case{"http://bob:pa55@" + at + "/dav", 0, "http://" + at + "/dav", true},
           Case{"http://bob:pa55@" + at + "?q=a@b", 0, "http://" + at + "?q=a@b", true},
           Case{"HTTP://b%40b:p@55@" + at, 0, "HTTP://" + at, true},
           // a bare host: the port is still added once the name and password are gone
           Case{"bob:pa55@127.0.0.1/dav", closed, "https://" + closed_at + "/dav", false},
       }) {
    SCOPED_TRACE(host);
    // Set back for each case, so that a header value seen in an earlier one cannot satisfy the
    // check.
    seen_authorization = "<no request>";
    auto made = create({{"name", "Dav"}, {"provider", "webdav"}, {"host", host}, {"port", port}});
    auto tested = test_of(made["id"]);
    const std::string detail = tested["detail"];
    // A 401 is still an answer, so it counts as reachable. The case that goes to the closed port
    // ends in a network error instead, again with the URL free of the credentials.
    EXPECT_TRUE(detail.starts_with(reaches_listener ? "Elérhető (" + url + ", HTTP 401)"
                                                    : "Hálózati hiba (" + url + "): "))
        << detail;
    if (reaches_listener) {
      // Empty, and not the marker text: the request did arrive, and it carried no login.
      EXPECT_EQ(seen_authorization, "");
    }
    auto listed = json_of(api_.get("/api/cloud/connections"));
    for (const auto& connection : listed) {
      EXPECT_EQ(connection["last_error"].get<std::string>().find("pa55"), std::string::npos);
    }
  }
}

TEST_F(CloudConnectionRoutesTest, LocalOnlyModeRefusesProbesOfOutsideHosts) {
  LoopbackServer listener([](http::Request&) -> boost::asio::awaitable<http::Response> {
    co_return http::text_response(200, "ok");
  });
  set_local_only();
  struct Case {
    const char* provider;
    const char* host;
    const char* target;
  };
  for (const auto& [provider, host, target] :
       {Case{"sftp", "203.0.113.9", "203.0.113.9"},
        Case{"ftp", "ftp.example.com", "ftp.example.com"},
        Case{"dropbox", "", "api.dropboxapi.com"}, Case{"s3", "", "s3.amazonaws.com"},
        Case{"webdav", "https://198.51.100.4/dav", "198.51.100.4"}}) {
    SCOPED_TRACE(provider);
    auto made = create({{"name", std::string("Out ") + provider},
                        {"provider", provider},
                        {"host", host},
                        {"port", 22}});
    // The guard's refusal is an HTTP error with its own code, unlike a failed probe, which answers
    // 200.
    auto refused = test_of(made["id"], 451);
    EXPECT_EQ(refused["code"], "offline_egress_blocked");
    EXPECT_EQ(refused["service"], "astrevina_connection_test");
    EXPECT_EQ(refused["target"], target);
    // The refusal is also stored on the connection, so the listing shows the error without another
    // test.
    auto listed = json_of(api_.get("/api/cloud/connections"));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0]["status"], "error");
    EXPECT_NE(listed[0]["last_error"].get<std::string>().find("Offline"), std::string::npos);
  }
  auto log = json_of(api_.get("/api/network/egress-audit"));
  // Five cases were refused and five entries are counted: one for each test, and none for saving
  // or listing the connections.
  EXPECT_EQ(log["blocked_count"], 5);
  EXPECT_EQ(log["recent_blocked"][0]["service"], "astrevina_connection_test");

  // Loopback stays reachable in the local-only mode.
  auto inside = create(
      {{"name", "Inside"}, {"provider", "sftp"}, {"host", "127.0.0.1"}, {"port", listener.port()}});
  EXPECT_EQ(test_of(inside["id"])["status"], "connected");
  auto local_http =
      create({{"name", "Local http"}, {"provider", "webdav"}, {"host", listener.url("/")}});
  EXPECT_EQ(test_of(local_http["id"])["status"], "connected");
}

TEST_F(CloudConnectionRoutesTest, MountMakesTheFolderAndMarkerUnmountKeepsThem) {
  // A connection meant for backups alone has no drive to offer. The mount is refused before the
  // shared parent folder in the home is made, as the check on "QuendrialCloud" shows.
  auto backup = create({{"name", "Backup"}, {"provider", "s3"}, {"usage_mode", "backup_only"}});
  auto refused = api_.post("/api/cloud/connections/" + backup["id"].get<std::string>() + "/mount",
                           nlohmann::json::object());
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(error_of(refused),
            "Ez a kapcsolat csak Backup módra van állítva. Válts Virtuális meghajtó vagy Mindkettő "
            "módra.");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "QuendrialCloud"));

  auto drive = create({{"name", "My Drive (Work)"},
                       {"provider", "google_drive"},
                       {"usage_mode", "both"},
                       {"remote_path", "/team"}});
  const std::string id = drive["id"];
  auto mounted =
      json_of(api_.post("/api/cloud/connections/" + id + "/mount", nlohmann::json::object()));
  // The folder name comes from the connection's name: lower case, with the space and the bracket
  // each turned into a dash, and no dash left at the end. "My Drive (Work)" so becomes
  // "my-drive--work", with two dashes where " (" stood.
  const auto folder = home_.path() / "QuendrialCloud" / "my-drive--work";
  EXPECT_EQ(mounted["mounted"], true);
  EXPECT_EQ(mounted["mount_local_dir"], folder.string());
  auto marker_text = base::read_file(folder / ".quendrial-cloud-mount.json");
  ASSERT_TRUE(marker_text);
  EXPECT_NE(marker_text->back(), '\n');
  // ordered_json keeps the keys as the file has them. Plain json would sort them itself, and the
  // check on their order below would prove nothing.
  auto marker = nlohmann::ordered_json::parse(*marker_text);
  std::vector<std::string> keys;
  for (const auto& item : marker.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"connection_id", "host", "mount_label", "mounted_at_ms",
                                            "name", "provider", "remote_path"}));
  EXPECT_EQ(marker["connection_id"], id);
  EXPECT_EQ(marker["remote_path"], "/team");
  const auto first_mount = marker["mounted_at_ms"].get<std::uint64_t>();

  // Unmounting clears the flag and leaves the folder, the marker and the stored path, so the
  // connection still knows where it was mounted.
  auto unmounted =
      json_of(api_.post("/api/cloud/connections/" + id + "/unmount", nlohmann::json::object()));
  EXPECT_EQ(unmounted["mounted"], false);
  EXPECT_EQ(unmounted["mount_local_dir"], folder.string());
  EXPECT_TRUE(std::filesystem::exists(folder / ".quendrial-cloud-mount.json"));
  // Unmounting twice is fine.
  EXPECT_EQ(api_.post("/api/cloud/connections/" + id + "/unmount", nlohmann::json::object()).status,
            200u);

  // A renamed connection mounts into the folder it had.
  ASSERT_EQ(api_.put("/api/cloud/connections/" + id, {{"name", "Renamed"},
                                                      {"provider", "google_drive"},
                                                      {"usage_mode", "both"},
                                                      {"mount_local_dir", folder.string()}})
                .status,
            200u);
  auto again =
      json_of(api_.post("/api/cloud/connections/" + id + "/mount", nlohmann::json::object()));
  // The stored folder takes precedence over the name: "Renamed" would otherwise lead to a new
  // folder beside the old one.
  EXPECT_EQ(again["mount_local_dir"], folder.string());
  // Mounting again rewrites the marker with the current name and time. The times are compared with
  // "not earlier" because both mounts can fall within the same millisecond.
  auto remarked = nlohmann::json::parse(*base::read_file(folder / ".quendrial-cloud-mount.json"));
  EXPECT_GE(remarked["mounted_at_ms"].get<std::uint64_t>(), first_mount);
  EXPECT_EQ(remarked["name"], "Renamed");

  EXPECT_EQ(api_.post("/api/cloud/connections/cld_none/mount", nlohmann::json::object()).status,
            404u);
  EXPECT_EQ(
      error_of(api_.post("/api/cloud/connections/cld_none/unmount", nlohmann::json::object())),
      "Cloud connection not found");
}

TEST_F(CloudConnectionRoutesTest, AnOwnFolderIsUsedAsItIsAndAnUnwritableMarkerFails) {
  // Neither "elsewhere" nor "mine" exists yet, so the mount has to make the missing parents as
  // well. The path is then used as given, with no subfolder named after the connection.
  const auto own = home_.path() / "elsewhere" / "mine";
  auto made = create({{"name", "Own"},
                      {"provider", "sftp"},
                      {"usage_mode", "virtual_drive"},
                      {"mount_local_dir", own.string()}});
  auto mounted =
      json_of(api_.post("/api/cloud/connections/" + made["id"].get<std::string>() + "/mount",
                        nlohmann::json::object()));
  EXPECT_EQ(mounted["mount_local_dir"], own.string());
  EXPECT_TRUE(std::filesystem::exists(own / ".quendrial-cloud-mount.json"));

  // A folder standing where the marker goes: the write fails and the flag stays unset.
  const auto blocked = home_.path() / "blocked";
  std::filesystem::create_directories(blocked / ".quendrial-cloud-mount.json");
  auto other = create({{"name", "Blocked"},
                       {"provider", "sftp"},
                       {"usage_mode", "both"},
                       {"mount_local_dir", blocked.string()}});
  auto failed = api_.post("/api/cloud/connections/" + other["id"].get<std::string>() + "/mount",
                          nlohmann::json::object());
  // The request was in order and the disk was not, hence a 500 where the refusals above are 4xx.
  EXPECT_EQ(failed.status, 500u);
  auto listed = json_of(api_.get("/api/cloud/connections"));
  // The row is looked up by id because the list also holds the first connection, which is mounted.
  for (const auto& row : listed) {
    if (row["id"] == other["id"]) {
      EXPECT_EQ(row["mounted"], false);
    }
  }
}

// A mount writes its marker into the folder and lists the folder as a drive: a connection whose
// folder is the service's own (its configuration folder, its vault, named straight, as a file
// address, through ".." or through a link) is refused before any folder is made, and stays
// unmounted.
TEST_F(CloudConnectionRoutesTest, AMountNeverLandsInTheServicesOwnFolders) {
  const auto config = config_.path();
  const auto vault = api_.state().vault_dir;
  const auto link = home_.path() / "drive-link";
  std::filesystem::create_symlink(config, link);
  // Most entries are other spellings of one folder, so comparing the text of the paths would not
  // be enough. "elsewhere" does not exist, so the ".." has to be resolved without it. The last
  // entry is a folder inside the configuration folder that is not there yet: the rule covers what
  // lies below, not just the folder itself.
  const std::string cases[] = {
      config.native(),
      "file://" + config.native(),
      (config / "elsewhere" / "..").native(),
      link.native(),
      vault.native(),
      (config / "new-drive").native(),
  };
  for (const auto& folder : cases) {
    SCOPED_TRACE(folder);
    // Saving such a folder is allowed; the refusal comes at the mount.
    auto made = create({{"name", "Walled"},
                        {"provider", "webdav"},
                        {"usage_mode", "both"},
                        {"mount_local_dir", folder}});
    const std::string id = made["id"];
    auto answer = api_.post("/api/cloud/connections/" + id + "/mount", nlohmann::json::object());
    EXPECT_EQ(answer.status, 403u) << answer.body;
    EXPECT_TRUE(error_of(answer).starts_with("A szolgáltatás saját mappáiba nem menthető fájl"))
        << answer.body;
    // Both folders are checked in each round, since a marker written through the link would turn
    // up in the configuration folder and not under the path that was asked for.
    EXPECT_FALSE(std::filesystem::exists(config / kCloudMountMarkerName));
    EXPECT_FALSE(std::filesystem::exists(vault / kCloudMountMarkerName));
    EXPECT_FALSE(std::filesystem::exists(config / "new-drive"));
    for (const auto& row : json_of(api_.get("/api/cloud/connections"))) {
      if (row["id"] == id) {
        EXPECT_EQ(row["mounted"], false);
      }
    }
  }
  // A folder of the user's beside them still mounts.
  auto beside = create({{"name", "Beside"},
                        {"provider", "webdav"},
                        {"usage_mode", "both"},
                        {"mount_local_dir", (home_.path() / "drives" / "dav").native()}});
  EXPECT_EQ(api_.post("/api/cloud/connections/" + beside["id"].get<std::string>() + "/mount",
                      nlohmann::json::object())
                .status,
            200u);
}

}  // namespace
}  // namespace varmello::daemon::testing
