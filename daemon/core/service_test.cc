// The real quendrial-service program on a temporary configuration and an ephemeral port.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process.h"
#include "daemon/core/service_test_support.h"
#include "profile/profile_document.h"
#include "testing/network_namespace.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using namespace testing;

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string read_text(const fs::path& file) { return base::read_file(file).value_or(""); }

// A service on its own configuration folder; HOME and the crash-report folder point into the
// test's folder too, so that nothing outside it is read or removed.
class ServiceTest : public ::testing::Test {
 protected:
  fs::path config_dir() const { return dir_.path() / "config"; }
  fs::path crash_root() const { return dir_.path() / "crash-root"; }
  std::map<std::string, std::string> environment() const {
    return {{"HOME", (dir_.path() / "home").string()},
            {"VARMELLO_CONFIG_DIR", crash_root().string()},
            {"QUENDRIAL_CONFIG_DIR", ""}};
  }
  std::unique_ptr<ServiceProcess> start(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--config-dir", config_dir().string(), "--bind",
                                       "127.0.0.1:0", "--isolated"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto process = std::make_unique<ServiceProcess>(
        arguments, dir_.path() / ("stderr-" + std::to_string(++started_) + ".txt"), environment());
    return process;
  }
  HttpReply get(const ServiceProcess& service, const std::string& target,
                const std::string& method = "GET") {
    return http_request(service.port(), method, target, {{"x-varmello-token", service.token()}});
  }

  TempDir dir_;
  int started_ = 0;
};

TEST_F(ServiceTest, HealthManifestAndDiagnostics) {
  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  EXPECT_EQ(service->token().size(), 48u);

  HttpReply health = get(*service, "/api/health");
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, R"({"engine":"quendrial-daemon","ok":true,"version":"2.32.0"})");
  EXPECT_EQ(health.headers["content-type"], "application/json");

  HttpReply manifest = get(*service, "/api/apps/manifest");
  ASSERT_EQ(manifest.status, 200u);
  auto apps = nlohmann::ordered_json::parse(manifest.body);
  ASSERT_EQ(apps.size(), 16u);
  EXPECT_EQ(apps.front()["id"], "varmello");
  EXPECT_EQ(apps.back()["id"], "hub");
  EXPECT_EQ(apps[13]["name"], "Ustervaine — Helyi LLM, Kép & Videó Modellek");
  for (const auto& app : apps) {
    EXPECT_EQ(app["entry"], "?app=" + app["id"].get<std::string>());
    EXPECT_EQ(app.begin().key(), "id");
    EXPECT_EQ((--app.end()).key(), "status");
  }
  EXPECT_EQ(get(*service, "/api/apps/manifest").body, manifest.body);

  HttpReply diagnostics = get(*service, "/api/diagnostics");
  ASSERT_EQ(diagnostics.status, 200u);
  auto report = nlohmann::ordered_json::parse(diagnostics.body);
  EXPECT_EQ(report.begin().key(), "active_jobs");
  EXPECT_EQ((--report.end()).key(), "version");
  EXPECT_EQ(report["version"], "2.32.0");
  EXPECT_EQ(report["total_jobs"], 0);
  EXPECT_EQ(report["auth"]["token_store_backend"], "[REDACTED]");
  EXPECT_EQ(report["data_dirs"]["workspaces_dir"], (config_dir() / "workspaces").string());
  EXPECT_TRUE(report["vault_schema_version"].is_number());
  // The API token never appears in the report.
  EXPECT_EQ(diagnostics.body.find(service->token()), std::string::npos);

  service->send_signal(SIGTERM);
  EXPECT_EQ(service->wait_exit(), 0) << service->stderr_text();
}

// The shared libraries the running service has mapped, by file name.
std::vector<std::string> mapped_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::string> names;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    std::string name = line.substr(slash + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// A start loads what serving needs: PDF reading (poppler with its fonts, codecs and NSS) and the
// screen host (libX11 and its extensions) come with their first use, not with every start.
TEST_F(ServiceTest, AStartLoadsNeitherPopplerNorX11) {
  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  ASSERT_EQ(get(*service, "/api/health").status, 200u);
  const std::vector<std::string> libraries = mapped_libraries(service->pid());
  EXPECT_NE(std::find_if(libraries.begin(), libraries.end(),
                         [](const std::string& name) { return name.starts_with("libsqlite3"); }),
            libraries.end());
  for (const char* absent : {"libpoppler", "libX11", "libXtst", "libXrandr", "libnss3",
                             "libfreetype", "varmello-pdf-text", "varmello-x11-host"}) {
    for (const std::string& name : libraries) EXPECT_FALSE(name.starts_with(absent)) << name;
  }
  service->send_signal(SIGTERM);
  EXPECT_EQ(service->wait_exit(), 0) << service->stderr_text();
}

// With folder sync running, the report's sync part is the engine's, not a stopped engine's; the
// sign-in part is the sign-in service's status.
TEST_F(ServiceTest, DiagnosticsReportTheRunningSyncEngineAndTheSignInStatus) {
  std::map<std::string, std::string> env = environment();
  env["VARMELLO_CONFIG_DIR"] = (dir_.path() / "sync-settings").string();
  env["VARMELLO_SYNC_DIR"] = (dir_.path() / "folder").string();
  env["VARMELLO_NETWORK_MODE"] = "local_only";
  ServiceProcess service(
      {"--config-dir", config_dir().string(), "--bind", "127.0.0.1:0", "--isolated", "--sync"},
      dir_.path() / "stderr-sync.txt", env);
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  HttpReply accepted = http_request(
      service.port(), "POST", "/api/terms/accept",
      {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
      R"({"terms_version":")" + std::string(profile::kCurrentTermsVersion) + R"(","locale":"hu"})");
  ASSERT_EQ(accepted.status, 200u) << accepted.body;
  nlohmann::json report;
  base::testing::eventually(
      [&] {
        report = nlohmann::json::parse(get(service, "/api/diagnostics").body, nullptr, false);
        return report.is_object() && report["sync"]["running"] == true;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["sync"]["enabled"], true) << report.dump();
  EXPECT_EQ(report["sync"]["running"], true) << report.dump();
  EXPECT_EQ(report["sync"]["sync_dir"], (dir_.path() / "folder").string()) << report.dump();
  EXPECT_EQ(report["sync"]["network_sovereignty_mode"], "local_only");
  EXPECT_EQ(report["auth"]["authenticated"], false);
  EXPECT_EQ(report["auth"]["token_store_backend"], "[REDACTED]");
  service.send_signal(SIGTERM);
  EXPECT_EQ(service.wait_exit(), 0) << service.stderr_text();
}

// Opens "/ws" with a blocking socket (every read gives up after 10 s) and leaves it, with a
// close frame or by just closing the connection. False when no 101 came.
bool open_and_leave_event_socket(std::uint16_t port, const std::string& token, bool close_frame) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  timeval timeout{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool upgraded = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string upgrade =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "x-varmello-token: " +
        token + "\r\n\r\n";
    std::string head;
    if (::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(upgrade.size())) {
      char byte = 0;
      while (!head.ends_with("\r\n\r\n") && ::recv(fd, &byte, 1, 0) == 1) head += byte;
    }
    upgraded = head.starts_with("HTTP/1.1 101 ");
    // A close frame with no payload, masked as a client's frames are.
    const char close[] = {'\x88', '\x80', '\x01', '\x02', '\x03', '\x04'};
    if (upgraded && close_frame) (void)::send(fd, close, sizeof close, MSG_NOSIGNAL);
  }
  ::close(fd);
  return upgraded;
}

// Every reload of the page opens "/ws" again. Sessions whose clients went are ended and their
// descriptors given back, so many of them cannot use up Debian's default descriptor limit.
TEST_F(ServiceTest, LeftEventSocketsDoNotUseUpTheDescriptors) {
  auto prlimit = base::find_program("prlimit");
  if (!prlimit) GTEST_SKIP() << "needs prlimit (util-linux) to lower the descriptor limit";
  std::vector<std::string> arguments{"--nofile=1024:1024",
                                     service_program().string(),
                                     "--config-dir",
                                     config_dir().string(),
                                     "--bind",
                                     "127.0.0.1:0",
                                     "--isolated"};
  ServiceProcess service(*prlimit, arguments, dir_.path() / "stderr-limited.txt", environment());
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(open_and_leave_event_socket(service.port(), service.token(), i % 2 == 0))
        << "session " << i << " was not upgraded";
  }
  HttpReply health = get(service, "/api/health");
  EXPECT_EQ(health.status, 200u) << service.stderr_text();
  service.send_signal(SIGTERM);
  EXPECT_EQ(service.wait_exit(), 0) << service.stderr_text();
}

TEST_F(ServiceTest, CrashLogIsReadRedactedAndRemoved) {
  const fs::path config_report = config_dir() / "last_crash.log";
  const fs::path hook_report = crash_root() / "quendrial-crash" / "last_crash.log";
  write_text(config_report,
             "\n  thread 'main' panicked\r\nGET /api/x?token=" + std::string(40, 'a') +
                 "\r\nlogin answer {\"access_token\": \"eyJsecret\", \"expires_in\": 3600}\r\n");
  write_text(hook_report, "second report\nAuthorization: Bearer abc\n");

  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  HttpReply read = get(*service, "/api/diagnostics/crash-log");
  ASSERT_EQ(read.status, 200u);
  auto answer = nlohmann::json::parse(read.body);
  EXPECT_EQ(answer["has_log"], true);
  EXPECT_EQ(answer["log"], "=== " + config_report.string() +
                               " ===\nthread 'main' panicked\n[REDACTED_LINE]\n[REDACTED_LINE]\n\n"
                               "=== " +
                               hook_report.string() + " ===\nsecond report\n[REDACTED_LINE]");
  EXPECT_EQ(read.body.find("eyJsecret"), std::string::npos);

  HttpReply removed = get(*service, "/api/diagnostics/crash-log", "DELETE");
  EXPECT_EQ(removed.status, 200u);
  EXPECT_EQ(removed.body, R"({"ok":true})");
  EXPECT_FALSE(fs::exists(config_report));
  EXPECT_FALSE(fs::exists(hook_report));
  EXPECT_TRUE(fs::exists(hook_report.parent_path()));
  EXPECT_EQ(get(*service, "/api/diagnostics/crash-log").body, R"({"has_log":false,"log":""})");
  // Removing again is still a success.
  EXPECT_EQ(get(*service, "/api/diagnostics/crash-log", "DELETE").body, R"({"ok":true})");
}

// The crash folder lies in the user's home or configuration folder, where other programs (an
// agent given the home folder, a synced folder) can write. A link planted in place of the
// report must not turn the route into a reader of the service's own files: here the peer
// key, plain hex text that no redaction rule recognises.
TEST_F(ServiceTest, CrashLogRouteDoesNotFollowALinkPlantedAsTheReport) {
  const std::string seed = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  const fs::path key_file = config_dir() / "keys" / "device.key";
  write_text(key_file, seed);
  const fs::path hook_report = crash_root() / "quendrial-crash" / "last_crash.log";
  fs::create_directories(hook_report.parent_path());
  fs::create_symlink(key_file, hook_report);
  const fs::path config_report = config_dir() / "last_crash.log";
  fs::create_symlink(key_file, config_report);

  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  HttpReply read = get(*service, "/api/diagnostics/crash-log");
  ASSERT_EQ(read.status, 200u);
  EXPECT_EQ(read.body, R"({"has_log":false,"log":""})");
  EXPECT_EQ(read.body.find(seed), std::string::npos);

  // A real report beside the planted link is still shown, and removing takes the links, never
  // the file they point at.
  fs::remove(config_report);
  write_text(config_report, "thread 'main' panicked");
  read = get(*service, "/api/diagnostics/crash-log");
  EXPECT_EQ(
      read.body,
      nlohmann::json({{"has_log", true},
                      {"log", "=== " + config_report.string() + " ===\nthread 'main' panicked"}})
          .dump());
  EXPECT_EQ(get(*service, "/api/diagnostics/crash-log", "DELETE").body, R"({"ok":true})");
  EXPECT_FALSE(fs::is_symlink(hook_report));
  EXPECT_EQ(base::read_file(key_file).value_or(""), seed);
}

TEST_F(ServiceTest, EveryProtectedRouteOfTheTableRefusesWithoutTheToken) {
  const std::vector<ListedRoute> routes = print_routes();
  ASSERT_FALSE(routes.empty());
  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  static const std::regex kParameter(R"(\{[a-z_]+\})");
  std::size_t checked = 0;
  for (const ListedRoute& route : routes) {
    if (!route.is_protected) continue;
    const std::string target = std::regex_replace(route.path, kParameter, "x");
    SCOPED_TRACE(route.method + " " + target);
    for (const auto& headers : std::vector<std::map<std::string, std::string>>{
             {}, {{"x-varmello-token", "wrong"}}, {{"authorization", "Bearer wrong"}}}) {
      HttpReply reply = http_request(service->port(), route.method, target, headers);
      EXPECT_EQ(reply.status, 401u);
      EXPECT_EQ(reply.body, "Unauthorized");
    }
    // A GET route answers HEAD too, behind the same check.
    if (route.method == "GET") {
      EXPECT_EQ(http_request(service->port(), "HEAD", target).status, 401u);
    }
    ++checked;
  }
  EXPECT_GE(checked, 6u);
}

// Only the public share page, the guest call page and its signalling socket go without the
// token; and no route, with the token or without, answers a request addressed to another host
// (a page of another site that made its name resolve to this machine), WebSocket upgrades
// included, whether the host is named by the Host header or by an absolute-form target.
TEST_F(ServiceTest, NoRouteIsPublicByMistakeNorAnswersAnotherHost) {
  const std::vector<ListedRoute> routes = print_routes();
  ASSERT_FALSE(routes.empty());
  std::set<std::string> public_paths;
  for (const ListedRoute& route : routes) {
    if (!route.is_protected) public_paths.insert(route.path);
  }
  EXPECT_EQ(public_paths, (std::set<std::string>{"/call/{room}", "/s/{slug}", "/ws/call"}));

  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  const std::string foreign = "rebound.example:" + std::to_string(service->port());
  static const std::regex kParameter(R"(\{[a-z_]+\})");
  for (const ListedRoute& route : routes) {
    const std::string target = std::regex_replace(route.path, kParameter, "x");
    SCOPED_TRACE(route.method + " " + target);
    std::map<std::string, std::string> headers{{"x-varmello-token", service->token()}};
    if (target.starts_with("/ws")) {
      headers.insert({{"connection", "Upgrade"},
                      {"upgrade", "websocket"},
                      {"sec-websocket-version", "13"},
                      {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="},
                      {"origin", "http://" + foreign}});
    }
    std::map<std::string, std::string> with_host = headers;
    with_host["host"] = foreign;
    HttpReply by_header = http_request(service->port(), route.method, target, with_host);
    EXPECT_EQ(by_header.status, 421u);
    HttpReply by_target =
        http_request(service->port(), route.method, "http://" + foreign + target, headers);
    EXPECT_EQ(by_target.status, 421u);
  }
  // The same service still answers its own name.
  EXPECT_EQ(get(*service, "/api/health").status, 200u);

  // The public call socket, which needs no token, opens only for the service's own pages: a
  // page of another site (which browsers let open sockets anywhere) is refused.
  const std::map<std::string, std::string> upgrade{
      {"connection", "Upgrade"},
      {"upgrade", "websocket"},
      {"sec-websocket-version", "13"},
      {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  const std::string own_page = "http://127.0.0.1:" + std::to_string(service->port());
  for (const auto& [origin, status] : std::vector<std::pair<std::string, unsigned>>{
           {"https://evil.example", 403u}, {"http://127.0.0.1:1", 403u}, {own_page, 101u}}) {
    SCOPED_TRACE(origin);
    std::map<std::string, std::string> headers = upgrade;
    headers["origin"] = origin;
    EXPECT_EQ(http_request(service->port(), "GET", "/ws/call?room=r", headers).status, status);
  }
}

TEST_F(ServiceTest, SignalStopsItGracefully) {
  auto service = start();
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  const std::uint16_t port = service->port();
  ASSERT_EQ(get(*service, "/api/health").status, 200u);
  service->send_signal(SIGINT);
  EXPECT_EQ(service->wait_exit(), 0) << service->stderr_text();
  EXPECT_EQ(http_request(port, "GET", "/api/health").status, 0u);
  // The lock is released with the process: the next start on the same folder works.
  auto again = start();
  ASSERT_TRUE(again->wait_until_listening()) << again->stderr_text();
  again->send_signal(SIGTERM);
  EXPECT_EQ(again->wait_exit(), 0);
}

TEST_F(ServiceTest, TokenFileHoldsTheTokenOutOfTheOutput) {
  const fs::path token_file = dir_.path() / "token";
  auto service = start({"--token-file", token_file.string()});
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  const std::string token = read_text(token_file);
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ((fs::status(token_file).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(service->listening_line().find("(token in " + token_file.string() + ")"),
            std::string::npos);
  EXPECT_EQ(service->listening_line().find(token), std::string::npos);
  EXPECT_EQ(
      http_request(service->port(), "GET", "/api/health", {{"x-varmello-token", token}}).status,
      200u);
}

// Start-up failures: one clear message, exit 1 (2 for a bad command line), nothing replaced.
TEST_F(ServiceTest, BadInputGivesOneMessageAndTheRightExitCode) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor busy(
      context, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::string busy_address = "127.0.0.1:" + std::to_string(busy.local_endpoint().port());

  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
  };
  const fs::path blocker = dir_.path() / "a-file";
  std::vector<Case> cases = {
      {"configuration folder that cannot be created",
       [&] { write_text(blocker, "x"); },
       {"--config-dir", (blocker / "config").string(), "--bind", "127.0.0.1:0"},
       1,
       "Cannot create the configuration folder " + (blocker / "config").string()},
      {"configuration folder any user may write",
       [&] {
         fs::create_directories(dir_.path() / "open-to-all");
         fs::permissions(dir_.path() / "open-to-all", fs::perms::all);
       },
       {"--config-dir", (dir_.path() / "open-to-all").string(), "--bind", "127.0.0.1:0"},
       1,
       "Other users may change the configuration folder " + (dir_.path() / "open-to-all").string()},
      {"busy port",
       [] {},
       {"--config-dir", (dir_.path() / "other").string(), "--bind", busy_address},
       1,
       busy_address},
      {"empty token file",
       [&] { write_text(dir_.path() / "empty-token", " \n"); },
       {"--config-dir", (dir_.path() / "other").string(), "--token-file",
        (dir_.path() / "empty-token").string()},
       1,
       "is empty"},
      {"token file others may read",
       [&] {
         write_text(dir_.path() / "open-token", "a-token-others-see");
         fs::permissions(dir_.path() / "open-token", fs::perms(0644));
       },
       {"--config-dir", (dir_.path() / "other").string(), "--token-file",
        (dir_.path() / "open-token").string()},
       1,
       "Other users may read or change the token file " + (dir_.path() / "open-token").string()},
      // Written once the service holds its folder: the failure still ends the start.
      {"token file that cannot be written",
       [] {},
       {"--config-dir", (dir_.path() / "other").string(), "--bind", "127.0.0.1:0", "--token-file",
        (dir_.path() / "no-such-folder" / "token").string()},
       1,
       "Cannot write the token file " + (dir_.path() / "no-such-folder" / "token").string()},
      {"empty token", [] {}, {"--token", ""}, 2, "must not be empty"},
      // Tokens no client could present: the service would answer every request 401.
      {"token with a line break",
       [] {},
       {"--config-dir", (dir_.path() / "other").string(), "--bind", "127.0.0.1:0", "--token",
        "first-half\nsecond-half"},
       2,
       "option '--token' must consist of visible ASCII characters"},
      {"token with a leading space",
       [] {},
       {"--config-dir", (dir_.path() / "other").string(), "--bind", "127.0.0.1:0", "--token",
        " a-token"},
       2,
       "option '--token' must consist of visible ASCII characters"},
      {"unknown option", [] {}, {"--frobnicate"}, 2, "unknown option '--frobnicate'"},
      {"missing value", [] {}, {"--bind"}, 2, "option '--bind' requires a value"},
  };
  if (::geteuid() == 0) {
    // Another user's folder, reached through a link (only root can hand a folder over).
    cases.push_back({"link to a configuration folder of another user",
                     [&] {
                       fs::create_directories(dir_.path() / "theirs");
                       ASSERT_EQ(::chown((dir_.path() / "theirs").c_str(), 65534, 65534), 0);
                       fs::create_directory_symlink(dir_.path() / "theirs", dir_.path() / "linked");
                     },
                     {"--config-dir", (dir_.path() / "linked").string(), "--bind", "127.0.0.1:0"},
                     1,
                     "The configuration folder " + (dir_.path() / "linked").string() +
                         " belongs to another user"});
    // A token file another user made first, with a token they know.
    cases.push_back(
        {"token file of another user",
         [&] {
           write_text(dir_.path() / "their-token", "a-token-they-chose");
           fs::permissions(dir_.path() / "their-token", fs::perms(0600));
           ASSERT_EQ(::chown((dir_.path() / "their-token").c_str(), 65534, 65534), 0);
         },
         {"--config-dir", (dir_.path() / "other").string(), "--token-file",
          (dir_.path() / "their-token").string()},
         1,
         "The token file " + (dir_.path() / "their-token").string() + " belongs to another user"});
  }
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test.prepare();
    ServiceProcess process(test.arguments, dir_.path() / "stderr-bad.txt", environment());
    EXPECT_FALSE(process.wait_until_listening());
    EXPECT_EQ(process.wait_exit(), test.exit_code);
    const std::string message = process.stderr_text();
    EXPECT_NE(message.find(test.message), std::string::npos) << message;
    EXPECT_EQ(process.stdout_text(), "");
  }
}

TEST_F(ServiceTest, SecondServiceOnTheSameFolderIsRefused) {
  auto first = start();
  ASSERT_TRUE(first->wait_until_listening()) << first->stderr_text();
  auto second = start();
  EXPECT_FALSE(second->wait_until_listening());
  EXPECT_EQ(second->wait_exit(), 1);
  EXPECT_NE(second->stderr_text().find("Another Quendrial service already uses the configuration "
                                       "folder " +
                                       config_dir().string()),
            std::string::npos)
      << second->stderr_text();
  EXPECT_EQ(get(*first, "/api/health").status, 200u);
}

// The refusal names the process that holds the folder, whichever way the second program starts
// (the headless sync start too), so that the user can find the copy that runs. A holder killed
// outright (no stop ran, its lock file stays) blocks nothing: the next start runs, and a later
// refusal names the new holder, not the dead one.
TEST_F(ServiceTest, TheRefusalNamesTheHolderAndAKilledHolderBlocksNothing) {
  const auto refusal_names = [&](const ServiceProcess& holder) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--sync"}}) {
      SCOPED_TRACE(extra.empty() ? "plain" : extra.front());
      auto second = start(extra);
      EXPECT_FALSE(second->wait_until_listening());
      EXPECT_EQ(second->wait_exit(), 1);
      EXPECT_NE(second->stderr_text().find("Another Quendrial service already uses the "
                                           "configuration folder " +
                                           config_dir().string() + " (process " +
                                           std::to_string(holder.pid()) + ")"),
                std::string::npos)
          << second->stderr_text();
      EXPECT_EQ(get(holder, "/api/health").status, 200u);
    }
  };
  auto first = start();
  ASSERT_TRUE(first->wait_until_listening()) << first->stderr_text();
  refusal_names(*first);

  first->send_signal(SIGKILL);
  EXPECT_EQ(first->wait_exit(), -SIGKILL);
  ASSERT_TRUE(fs::exists(config_dir() / "service.lock"));
  auto next = start({"--sync"});
  ASSERT_TRUE(next->wait_until_listening()) << next->stderr_text();
  EXPECT_EQ(get(*next, "/api/health").status, 200u);
  refusal_names(*next);
}

// A second start on a folder in use writes nothing: a token file it would make holds a token that
// no service accepts, and a file the running service keeps there (the same file, removed since)
// would then name the token of a start that failed.
TEST_F(ServiceTest, ASecondStartOnAFolderInUseWritesNoTokenFile) {
  const fs::path token_file = dir_.path() / "token";
  auto first = start({"--token-file", token_file.string()});
  ASSERT_TRUE(first->wait_until_listening()) << first->stderr_text();
  const std::string token = read_text(token_file);
  fs::remove(token_file);
  const fs::path other_file = dir_.path() / "other-token";
  for (const fs::path& file : {token_file, other_file}) {
    SCOPED_TRACE(file.string());
    auto second = start({"--token-file", file.string()});
    EXPECT_FALSE(second->wait_until_listening());
    EXPECT_EQ(second->wait_exit(), 1);
    EXPECT_NE(second->stderr_text().find("Another Quendrial service already uses"),
              std::string::npos)
        << second->stderr_text();
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  }
  EXPECT_EQ(http_request(first->port(), "GET", "/api/health", {{"x-varmello-token", token}}).status,
            200u);
}

// A service on the sync port that serves the interface leaves the dashboard link in the sync
// settings folder. When the link is the first file there, the folder it makes is the owner's
// alone, like every folder the sync settings make: it later holds the sync key, the device key
// and the interface token.
TEST_F(ServiceTest, TheDashboardLinkMakesAPrivateSettingsFolder) {
  write_text(dir_.path() / "web" / "index.html", "<!doctype html><title>Zozuz</title>");
  const fs::path settings = dir_.path() / "outside" / "sync-settings";
  const auto walk = [&] {
    const mode_t previous = ::umask(022);
    ServiceProcess service({"--config-dir", config_dir().string(), "--bind", "auto:47831",
                            "--static-dir", (dir_.path() / "web").string(), "--isolated"},
                           dir_.path() / "stderr-dashboard.txt",
                           {{"HOME", (dir_.path() / "home").string()},
                            {"VARMELLO_CONFIG_DIR", settings.string()},
                            {"QUENDRIAL_CONFIG_DIR", ""}});
    ::umask(previous);
    ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
    // Another program holds the sync port on this machine: there is no link to write.
    if (service.port() != 47831) GTEST_SKIP() << "port 47831 is taken";
    EXPECT_EQ(read_text(settings / "dashboard_url.txt"),
              "http://127.0.0.1:47831/?token=" + service.token());
    struct stat info {};
    ASSERT_EQ(::stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  };
  auto ran = varmello::testing::run_in_own_namespace_if_possible(walk);
  ASSERT_TRUE(ran) << ran.error();
}

// The listening line always names 127.0.0.1; a listener on other interfaces is said on the
// error stream with the address it really has.
TEST_F(ServiceTest, AListenerBeyondLoopbackIsSaid) {
  for (const std::string bind : {"0.0.0.0:0", "127.0.0.1:0"}) {
    SCOPED_TRACE(bind);
    ServiceProcess service(
        {"--config-dir", (dir_.path() / bind).string(), "--bind", bind, "--isolated"},
        dir_.path() / ("stderr-" + bind + ".txt"), environment());
    ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
    service.send_signal(SIGTERM);
    ASSERT_EQ(service.wait_exit(), 0);
    const std::string said = service.stderr_text();
    const bool warned = said.find("the service listens beyond loopback") != std::string::npos &&
                        said.find("0.0.0.0:" + std::to_string(service.port())) != std::string::npos;
    EXPECT_EQ(warned, bind.starts_with("0.0.0.0")) << said;
  }
}

TEST_F(ServiceTest, RoutingRulesAndTheStaticInterface) {
  write_text(dir_.path() / "web" / "index.html", "<!doctype html><title>Zozuz</title>");
  auto service = start({"--static-dir", (dir_.path() / "web").string()});
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  const std::uint16_t port = service->port();

  // A known path with another method: 405 with "Allow", before any token check.
  HttpReply wrong_method = http_request(port, "DELETE", "/api/health");
  EXPECT_EQ(wrong_method.status, 405u);
  EXPECT_NE(wrong_method.headers["allow"].find("GET"), std::string::npos);
  // Preflight requests are answered by the cross-origin layer.
  EXPECT_EQ(http_request(port, "OPTIONS", "/api/health", {{"origin", "http://localhost"}}).status,
            200u);
  // HEAD answers like GET, without a body.
  HttpReply head =
      http_request(port, "HEAD", "/api/health", {{"x-varmello-token", service->token()}});
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
  // The static interface is served without the token; its address carries the token.
  HttpReply page = http_request(port, "GET", "/?token=" + service->token());
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<!doctype html><title>Zozuz</title>");
  // Client-side routes of the interface load it; an API path no route has is a 404.
  EXPECT_EQ(http_request(port, "GET", "/transfers/active").body,
            "<!doctype html><title>Zozuz</title>");
  EXPECT_EQ(http_request(port, "GET", "/api/no-such-route").status, 404u);
}

// An interface folder that holds the configuration folder and the token file (a user who
// serves the folder above both): the fallback answers without the token, and the service's own
// files stay in.
TEST_F(ServiceTest, TheStaticInterfaceHandsOutNoneOfTheServicesOwnFiles) {
  write_text(dir_.path() / "index.html", "<!doctype html><title>Zozuz</title>");
  const fs::path token_file = dir_.path() / "api-token";
  auto service = start({"--static-dir", dir_.path().string(), "--token-file", token_file.string()});
  ASSERT_TRUE(service->wait_until_listening()) << service->stderr_text();
  const std::uint16_t port = service->port();
  const std::string token = read_text(token_file);
  ASSERT_EQ(token.size(), 48u);
  ASSERT_TRUE(fs::is_regular_file(config_dir() / "vault" / "catalog.db"));

  for (std::string target : {"/api-token", "/config/vault/catalog.db", "/config/service.lock",
                             "/config/", "/config/vault/"}) {
    SCOPED_TRACE(target);
    HttpReply reply = http_request(port, "GET", target);
    EXPECT_EQ(reply.status, 404u);
    EXPECT_EQ(reply.body.find(token), std::string::npos);
    EXPECT_EQ(reply.body.find("SQLite format"), std::string::npos);
  }
  EXPECT_EQ(http_request(port, "GET", "/").body, "<!doctype html><title>Zozuz</title>");
  EXPECT_EQ(http_request(port, "GET", "/index.html").status, 200u);
}

TEST_F(ServiceTest, DefaultConfigurationFolderComesFromTheEnvironment) {
  const fs::path chosen = dir_.path() / "from-env";
  auto environment_with_folder = environment();
  environment_with_folder["QUENDRIAL_CONFIG_DIR"] = chosen.string();
  ServiceProcess service({"--bind", "127.0.0.1:0", "--isolated"}, dir_.path() / "stderr-env.txt",
                         environment_with_folder);
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  EXPECT_TRUE(fs::is_regular_file(chosen / "vault" / "catalog.db"));
  EXPECT_TRUE(fs::exists(chosen / "service.lock"));
}

TEST(ServiceProgram, HelpVersionAndRoutes) {
  TempDir dir;
  ServiceProcess version({"--version"}, dir.path() / "stderr.txt");
  EXPECT_EQ(version.wait_exit(), 0);
  EXPECT_EQ(version.stdout_text(), "quendrial-service 2.32.0\n");
  ServiceProcess help({"--help"}, dir.path() / "stderr.txt");
  EXPECT_EQ(help.wait_exit(), 0);
  EXPECT_NE(help.stdout_text().find("--config-dir=DIR"), std::string::npos);

  const std::vector<ListedRoute> routes = print_routes();
  // The core's routes come first; the modules' routes follow them.
  std::vector<std::string> names;
  for (const auto& route : routes) names.push_back(route.name);
  names.resize(std::min<std::size_t>(names.size(), 6));
  EXPECT_EQ(names,
            (std::vector<std::string>{"health", "diagnostics", "diagnostics_crash_log_get",
                                      "diagnostics_crash_log_delete", "apps_manifest", "ws"}));
}

// Every record a route declares as its answer is listed by `--print-records`, with every type
// its fields name, so the page's generated types leave no name undefined.
TEST(ServiceProgram, RecordsListEveryTypeTheAnswersName) {
  TempDir dir;
  ServiceProcess routes_process({"--print-routes"}, dir.path() / "stderr-routes.txt");
  ASSERT_EQ(routes_process.wait_exit(), 0);
  ServiceProcess records_process({"--print-records"}, dir.path() / "stderr-records.txt");
  ASSERT_EQ(records_process.wait_exit(), 0);
  const auto routes = nlohmann::json::parse(routes_process.stdout_text());
  const auto records = nlohmann::json::parse(records_process.stdout_text());
  ASSERT_TRUE(records.is_array());

  std::map<std::string, std::string> kinds;
  for (const auto& schema : records) {
    EXPECT_TRUE(kinds.emplace(schema.at("name"), schema.at("kind")).second) << schema.at("name");
  }
  std::function<void(const nlohmann::json&, const std::string&)> check_shape =
      [&](const nlohmann::json& shape, const std::string& where) {
        if (shape.contains("of")) return check_shape(shape.at("of"), where);
        if (!shape.contains("name")) return;
        auto known = kinds.find(shape.at("name"));
        ASSERT_NE(known, kinds.end()) << where << " names " << shape.at("name");
        EXPECT_EQ(known->second, shape.at("kind")) << where;
      };
  std::size_t declared = 0;
  for (const auto& route : routes) {
    if (!route.contains("response")) continue;
    ++declared;
    check_shape(route.at("response"), route.at("name"));
  }
  for (const auto& schema : records) {
    for (const auto& field : schema.value("fields", nlohmann::json::array())) {
      check_shape(field.at("type"),
                  std::string(schema.at("name")) + "." + std::string(field.at("name")));
    }
    for (const auto& alternative : schema.value("alternatives", nlohmann::json::array())) {
      EXPECT_EQ(kinds[alternative.at("record")], "record") << schema.at("name");
    }
  }
  EXPECT_GE(declared, 40u);

  // The chat's message, as the page reads it.
  const auto message = std::find_if(records.begin(), records.end(), [](const auto& schema) {
    return schema.at("name") == "TalkMessageDto";
  });
  ASSERT_NE(message, records.end());
  const auto& fields = message->at("fields");
  const auto attachments = std::find_if(fields.begin(), fields.end(), [](const auto& field) {
    return field.at("name") == "attachments";
  });
  ASSERT_NE(attachments, fields.end());
  EXPECT_EQ(attachments->at("type"),
            nlohmann::json::parse(
                R"({"kind":"array","of":{"kind":"record","name":"TalkAttachmentDto"}})"));
}

}  // namespace
}  // namespace varmello::daemon
