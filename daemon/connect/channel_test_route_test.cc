// The channel test route against real receivers on loopback: HTTP endpoints that take only
// POST or fail with a reason of their own, a real SMTP server's greeting, a SIP listener, the
// local-only refusals, and providers whose answers are deeply nested or echo the credential.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "daemon/connect/channel_sync_test_support.h"
#include "daemon/http/response.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;

// Listens on loopback without ever accepting: a connection still completes.
struct TcpListener {
  // Construction order matters: bind with port 0 lets the kernel pick a free port, listen makes
  // the kernel finish handshakes by itself, and getsockname then reads back the number that was
  // picked. Connections nobody accepts stay in the backlog of 8, so one listener serves a handful
  // of checks, not an unlimited number.
  TcpListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the struct also leaves sin_port at 0, which is the request for a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    // getsockname reads this as the buffer size and writes the real length back, so it has to be a
    // variable.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // The kernel reports the port in network byte order; without ntohs a little-endian machine
    // would see the two bytes swapped.
    port = ntohs(address.sin_port);
  }
  // The object owns the descriptor, so it must stay in scope for as long as a check has to reach
  // the port.
  ~TcpListener() { ::close(fd); }
  int fd = -1;
  std::uint16_t port = 0;
};

// The probe socket finds a free port and is closed before the controller binds the same number.
// The PORT line is printed only after start() has returned, so whoever reads it can connect at
// once. signal.pause() keeps the process alive, and flush=True is needed because Python buffers
// output to a pipe.
constexpr std::string_view kSmtpServer = R"(
import signal, socket
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Sink
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Sink(), hostname="127.0.0.1", port=port, server_hostname="mx.quendrial.test")
controller.start()
print("PORT %d" % port, flush=True)
signal.pause()
)";

// Three receivers on loopback built on Python's http.server: one takes only POST (HEAD gets the
// server's 501 "Unsupported method"), one answers HEAD with 503 and a reason of its own, one with
// 404. Each request line goes to standard output.
constexpr std::string_view kPostOnlyReceivers = R"(
import http.server, sys, threading
class Log(http.server.BaseHTTPRequestHandler):
    def log_message(self, format, *args):
        print("REQ " + self.requestline, flush=True)
class PostOnly(Log):
    def do_POST(self):
        self.send_response(204)
        self.end_headers()
class Down(Log):
    def do_HEAD(self):
        self.send_response(503, "Down for maintenance")
        self.send_header("Content-Length", "0")
        self.end_headers()
    do_POST = do_HEAD
class Missing(Log):
    def do_HEAD(self):
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()
kinds = (PostOnly, Down, Missing)
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), kind) for kind in kinds]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("PORTS %d %d %d" % tuple(server.server_address[1] for server in servers), flush=True)
threading.Event().wait()
)";

// The test reaches a webhook with HEAD, as a probe that delivers nothing: every answer from 500 up
// fails, a receiver's 501 to the HEAD included, named with its status and its own reason.
TEST_F(ChannelSyncTest, ServerErrorsFailTheTestAndSayWhy) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3";
  TempDir dir;
  ASSERT_TRUE(base::write_file(dir.path() / "receivers.py", kPostOnlyReceivers));
  // Declared after dir, so it is destroyed before the directory that holds its script.
  varmello::testing::ChildProcess receivers(
      {"/usr/bin/python3", (dir.path() / "receivers.py").string()});
  // The receivers bind ports of their own choice, so this line is the only way to learn them. It
  // is printed once all three sockets are listening, and it also serves as the ready signal.
  auto ports = receivers.read_line(std::chrono::seconds(20));
  ASSERT_TRUE(ports && ports->starts_with("PORTS ")) << "the receivers did not start";
  // Drops the six characters of "PORTS ": "PORTS 4001 4002 4003" leaves "4001 4002 4003". The
  // three reads below must follow the order of the script's kinds tuple.
  std::istringstream listed(ports->substr(6));
  std::string post_only, down, missing;
  listed >> post_only >> down >> missing;
  // The last of the three is read only if the first two were there, so this one check covers all
  // of them.
  ASSERT_FALSE(missing.empty()) << *ports;
  struct Case {
    std::string provider, port;
    bool ok;
    std::string detail;
  };
  // The details are compared whole, so status, reason and punctuation are all part of what is
  // checked. Each provider words the same failure in its own way: the 503 gives "Végpont HTTP 503
  // hiba (…)" for a webhook and "Teams végpont hiba (HTTP 503 · …)" for Teams. A 404 passes for
  // these three, since it shows that something answers at the address.
  const Case cases[] = {
      {"webhook", post_only, false, "Végpont HTTP 501 hiba (Unsupported method ('HEAD'))."},
      {"webhook", down, false, "Végpont HTTP 503 hiba (Down for maintenance)."},
      {"mobile_push", post_only, false,
       "Push Gateway HTTP 501 hiba (Unsupported method ('HEAD'))."},
      {"mobile_push", down, false, "Push Gateway HTTP 503 hiba (Down for maintenance)."},
      {"teams", post_only, false, "Teams végpont hiba (HTTP 501 · Unsupported method ('HEAD'))."},
      {"teams", down, false, "Teams végpont hiba (HTTP 503 · Down for maintenance)."},
      {"webhook", missing, true, "Végpont ellenőrizve (HTTP 404 · Auth nélkül)."},
      {"mobile_push", missing, true, "Mobil Push átjáró elérhető (HTTP 404)."},
      {"teams", missing, true, "Teams Workflow végpont elérhető (HTTP 404)."},
      // An incoming Slack webhook passes with whatever it answers.
      {"slack", post_only, true, "Slack Webhook elérhető (HTTP 501)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.port);
    // With auth_mode "none" and an endpoint_url, even the slack case is tested as a plain webhook
    // and not through a bot token.
    const std::string id = make_channel({{"name", "Hook"},
                                         {"provider", c.provider},
                                         {"auth_mode", "none"},
                                         {"endpoint_url", "http://127.0.0.1:" + c.port + "/hook"}});
    auto answer = test_channel(id);
    EXPECT_EQ(answer["ok"], c.ok) << answer;
    // The status follows ok, so the table has no column for it.
    EXPECT_EQ(answer["status"], c.ok ? "connected" : "error");
    EXPECT_EQ(answer["detail"], c.detail);
    // The receiver's own log proves that the request arrived and which method it used; the
    // channel's answer alone could not show that nothing was posted.
    auto request = receivers.read_line(std::chrono::seconds(20));
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "REQ HEAD /hook HTTP/1.1");  // a probe: nothing was posted
  }
}

TEST_F(ChannelSyncTest, ADeeplyNestedProviderAnswerFailsTheTestOnly) {
  // Half a million levels under "ok": copying that member recurses past any thread's stack.
  const std::size_t levels = 500'000;
  // Brackets are balanced, so this is valid JSON of 1,000,007 bytes: 6 for the opening, 500,000
  // each way and the final brace. The refusal must therefore come from how the answer is handled,
  // not from a syntax error.
  const std::string deep = R"({"ok":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  // The handler holds deep by reference, so deep has to be declared before the server and outlive
  // it.
  varmello::testing::LoopbackServer endpoint(
      [&](http::Request&) -> boost::asio::awaitable<http::Response> {
        co_return http::json_text_response(deep);
      });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  const std::string id = make_channel({{"name", "S"},
                                       {"provider", "slack"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "xoxb-1"}});
  // A stack overflow here would end the whole test process, so getting any answer back is already
  // half of the check.
  auto answer = test_channel(id);
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  // The override is dropped before the checks: the environment belongs to the whole process, and a
  // later test would otherwise be pointed at a stub that is gone.
  EXPECT_EQ(answer["ok"], false);
  // "ok" is an array, not true, and the answer has no "error" member; the detail then reads
  // auth_failed in place of a provider's reason.
  EXPECT_EQ(answer["detail"], "Slack auth.test hiba: auth_failed");
}

TEST_F(ChannelSyncTest, AProviderThatEchoesTheSecretHasItMaskedInTheTestsDetail) {
  // The detail is answered and kept in the audit chain: an echoed credential shows as "***".
  varmello::testing::LoopbackServer endpoint(
      [&](http::Request&) -> boost::asio::awaitable<http::Response> {
        // The same body is sent for every path, so the channel test and the later pull both meet
        // the echoed token.
        co_return http::json_text_response(R"({"ok":false,"error":"invalid_auth xoxb-9Qz"})");
      });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  // The secret must equal the token in the stub's error text, or there would be nothing to mask.
  const std::string id = make_channel({{"name", "S"},
                                       {"provider", "slack"},
                                       {"auth_mode", "bot_token"},
                                       {"secret_value", "xoxb-9Qz"}});
  auto answer = test_channel(id);
  EXPECT_EQ(answer["ok"], false);
  // "invalid_auth xoxb-9Qz" becomes "invalid_auth ***": only the credential is replaced, and the
  // provider's reason stays readable.
  EXPECT_EQ(answer["detail"], "Slack auth.test hiba: invalid_auth ***");
  // So does a pull's refusal.
  api_.put("/api/connect/channels/" + id, {{"name", "S"},
                                           {"provider", "slack"},
                                           {"auth_mode", "bot_token"},
                                           {"config_json", R"({"slack_channel":"C1"})"}});
  // The update above adds the slack_channel for the pull and sends no secret_value. The masked
  // text expected below needs the stored token to compare with, so the update must have kept it.
  auto pulled = api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object());
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  // A refused pull is an HTTP 400 with an error text, while the channel test reports its refusal
  // through ok and detail.
  EXPECT_EQ(pulled.status, 400u);
  EXPECT_EQ(error_of(pulled), "Slack hiba: invalid_auth ***");
}

// A provider that accepts the credential may still name itself with it: the names it gives
// become the test's detail, which is answered and kept in the audit chain, so the credential
// shows there as "***" too.
TEST_F(ChannelSyncTest, AProviderThatAcceptsAndEchoesTheSecretHasItMaskedInTheTestsDetail) {
  // One stub plays three services, told apart by path prefix: the Entra login, Graph, and Slack
  // for whatever is left. The base URLs set below supply those prefixes.
  varmello::testing::LoopbackServer endpoint(
      [&](http::Request& request) -> boost::asio::awaitable<http::Response> {
        // The Teams test needs a token before it can ask Graph for the channel. This token differs
        // from the stored secret, so the mask expected later can only stand for the client secret.
        if (request.target().starts_with("/login/")) {
          co_return http::json_text_response(R"({"access_token":"graph-token"})");
        }
        if (request.target().starts_with("/graph/")) {
          co_return http::json_text_response(R"({"displayName":"General s3cr3t-Entra"})");
        }
        // The user name is the bot token itself, so "xoxb-9Qz @ Acme" has to come out as "*** @
        // Acme".
        co_return http::json_text_response(R"({"ok":true,"user":"xoxb-9Qz","team":"Acme"})");
      });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  ::setenv("VARMELLO_ENTRA_LOGIN_BASE", endpoint.url("/login").c_str(), 1);
  ::setenv("VARMELLO_GRAPH_BASE", endpoint.url("/graph").c_str(), 1);
  struct Case {
    nlohmann::json channel;
    std::string secret;
    std::string detail;
  };
  // Each secret must match what the stub echoes for that provider.
  const Case cases[] = {
      {{{"provider", "slack"}, {"auth_mode", "bot_token"}},
       "xoxb-9Qz",
       "Slack Bot hitelesítve: *** @ Acme"},
      {{{"provider", "teams"},
        {"auth_mode", "graph_oauth"},
        {"config_json",
         R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}},
       "s3cr3t-Entra",
       "Microsoft Teams Graph csatorna hitelesítve: General ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel.dump());
    // The table is const, so the name and secret go into a copy.
    nlohmann::json body = c.channel;
    body["name"] = "Echo";
    body["secret_value"] = c.secret;
    const std::string id = make_channel(body);
    auto answer = test_channel(id);
    EXPECT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["detail"], c.detail);
    // On the second pass the trail already holds the Slack entry as well, so front() is right only
    // because the list starts with the newest.
    auto tested = vault::list_audit_chain_filtered(api_.state().vault, 50, "connect_channel_tested",
                                                   std::nullopt);
    ASSERT_TRUE(tested.has_value());
    ASSERT_FALSE(tested->empty());
    // The stored entry is checked apart from the answer: masking only the response would still
    // leave the credential in the audit chain.
    EXPECT_EQ(nlohmann::json::parse(tested->front().detail_json)["detail"], c.detail);
  }
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  ::unsetenv("VARMELLO_ENTRA_LOGIN_BASE");
  ::unsetenv("VARMELLO_GRAPH_BASE");
}

TEST_F(ChannelSyncTest, ChannelTestsByProviderKind) {
  // Atomic because the loop below stores it while the handler, which may run on another thread,
  // loads it.
  std::atomic<unsigned> status = 404;
  varmello::testing::LoopbackServer endpoint([&](http::Request& request)
                                                 -> boost::asio::awaitable<http::Response> {
    if (request.target().starts_with("/api/auth.test")) {
      co_return http::json_text_response(R"({"ok":true,"user":"opsbot","team":"Acme"})");
    }
    if (request.target().starts_with("/api/conversations.history")) {
      // Only the first message counts for a pull: 1.2 carries a bot_id and the text of 1.3 is
      // blank. The spaces around "hi" are there to be trimmed.
      co_return http::json_text_response(
          R"({"ok":true,"messages":[{"ts":"1.1","user":"U1","text":" hi "},)"
          R"({"ts":"1.2","bot_id":"B","text":"bot"},{"ts":"1.3","text":"  "}]})");
    }
    if (request.target().starts_with("/login/")) {
      co_return http::json_text_response(R"({"access_token":"graph-token"})");
    }
    // This must come before the channel lookup below, whose shorter prefix also matches a messages
    // request and would answer it with the channel's name.
    if (request.target().starts_with("/graph/v1.0/teams/T1/channels/C1/messages?$top=25")) {
      // g1 and g3 can be imported, while g2 has no content. The null "from" of g3 checks that a
      // message without a sender gets a substitute label.
      co_return http::json_text_response(
          R"({"value":[{"id":"g1","body":{"content":" Hello team "},"from":{"user":{"displayName":"Bea"}}},)"
          R"({"id":"g2","body":{"content":""}},{"id":"g3","body":{"content":"anon"},"from":null}]})");
    }
    if (request.target().starts_with("/graph/v1.0/teams/T1/channels/C1")) {
      co_return http::json_text_response(R"({"displayName":"General"})");
    }
    // Paths such as /h, /p and /s end up here and get the status of the running case.
    co_return http::json_text_response("{}", status.load());
  });
  ::setenv("VARMELLO_SLACK_API_BASE", endpoint.url("/").c_str(), 1);
  ::setenv("VARMELLO_ENTRA_LOGIN_BASE", endpoint.url("/login").c_str(), 1);
  ::setenv("VARMELLO_GRAPH_BASE", endpoint.url("/graph").c_str(), 1);
  // The status matters only to cases whose request reaches the stub's last branch; the others
  // carry 200 as a filler.
  struct Case {
    nlohmann::json channel;
    unsigned status;
    bool ok;
    std::string detail;
  };
  // Used by the call case in the table and again by the loopback check at the end, so it lives for
  // the whole test.
  TcpListener sip;
  const std::string sip_port = std::to_string(sip.port);
  // The same kind of status is judged per provider: 401 fails a webhook, 403 passes for
  // mobile_push, and a Slack webhook passes even with 500. The ftp address and the missing Account
  // SID fail on the settings themselves. The call case has blanks around its host, and the
  // expected detail shows them trimmed.
  const Case cases[] = {
      {{{"provider", "webhook"}, {"auth_mode", "none"}, {"endpoint_url", endpoint.url("/h")}},
       404,
       true,
       "Végpont ellenőrizve (HTTP 404 · Auth nélkül)."},
      {{{"provider", "webhook"}, {"auth_mode", "none"}, {"endpoint_url", endpoint.url("/h")}},
       401,
       false,
       "Végpont HTTP 401 hiba (Unauthorized)."},
      {{{"provider", "webhook"}, {"endpoint_url", "ftp://x"}},
       200,
       false,
       "Add meg a HTTP/HTTPS végpont URL-t."},
      {{{"provider", "mobile_push"},
        {"auth_mode", "ntfy_none"},
        {"endpoint_url", endpoint.url("/p")}},
       403,
       true,
       "Mobil Push átjáró elérhető (HTTP 403)."},
      {{{"provider", "slack"}, {"endpoint_url", endpoint.url("/s")}},
       500,
       true,
       "Slack Webhook elérhető (HTTP 500)."},
      {{{"provider", "slack"}, {"auth_mode", "bot_token"}, {"secret_value", "xoxb-1"}},
       200,
       true,
       "Slack Bot hitelesítve: opsbot @ Acme"},
      {{{"provider", "murrowen"}}, 200, true, "Belső Quendrial P2P Murrowen csatorna aktív."},
      {{{"provider", "mobile_push"}, {"auth_mode", "quendrial_mobile"}},
       200,
       true,
       "Quendrial Mobile P2P push csatorna aktív."},
      {{{"provider", "call"},
        {"endpoint_url", " 127.0.0.1 "},
        {"config_json", R"({"sip_port":")" + sip_port + R"("})"}},
       200,
       true,
       "SIP szerver elérhető (127.0.0.1:" + sip_port + ")."},
      {{{"provider", "sms"}, {"auth_mode", "twilio"}},
       200,
       false,
       "Hiányzik a Twilio Account SID."},
      {{{"provider", "teams"},
        {"auth_mode", "graph_oauth"},
        {"secret_value", "cs"},
        {"config_json",
         R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}},
       200,
       true,
       "Microsoft Teams Graph csatorna hitelesítve: General"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel.dump());
    // Set before the channel test runs, since the stub reads it when the request comes in.
    status = c.status;
    nlohmann::json body = c.channel;
    body["name"] = "Test";
    const std::string id = make_channel(body);
    auto answer = test_channel(id);
    EXPECT_EQ(answer["ok"], c.ok);
    EXPECT_EQ(answer["detail"], c.detail);
    EXPECT_EQ(answer["status"], c.ok ? "connected" : "error");
    // The result must also be stored on the channel, not just answered. Channels from earlier
    // cases are still listed, hence the match by id.
    for (const auto& channel : json_of(api_.get("/api/connect/channels"))) {
      if (channel["id"] == id) {
        EXPECT_EQ(channel["status"], c.ok ? "connected" : "error");
      }
    }
  }

  // The Slack pull stores each person's message once.
  const std::string slack = make_channel({{"name", "S"},
                                          {"provider", "slack"},
                                          {"auth_mode", "bot_token"},
                                          {"secret_value", "xoxb-1"},
                                          {"config_json", R"({"slack_channel":"C 1"})"}});
  // The stub repeats the same answer, so the second pull meets ts 1.1 again and imports nothing.
  // The channel "C 1" has a space, which a request target cannot carry unescaped.
  for (int expected : {1, 0}) {
    auto pulled =
        json_of(api_.post("/api/connect/channels/" + slack + "/sync", nlohmann::json::object()));
    EXPECT_EQ(pulled["imported_count"], expected) << pulled;
  }
  auto pulled = messages(slack);
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_EQ(pulled[0]["body"], "hi");
  EXPECT_EQ(pulled[0]["metadata_json"], R"({"slack_ts":"1.1"})");

  // The Teams pull: a Graph token first, then the newest messages, each once.
  const std::string teams =
      make_channel({{"name", "T"},
                    {"provider", "teams"},
                    {"auth_mode", "graph_oauth"},
                    {"secret_value", "cs"},
                    {"config_json",
                     R"({"tenant_id":"ten","client_id":"cid","team_id":"T1","channel_id":"C1"})"}});
  // Two of the stub's three messages are imported the first time; the repeat finds both already
  // stored.
  for (int expected : {2, 0}) {
    auto synced =
        json_of(api_.post("/api/connect/channels/" + teams + "/sync", nlohmann::json::object()));
    EXPECT_EQ(synced["imported_count"], expected) << synced;
  }
  // A set, so the check does not depend on the order in which messages are listed.
  std::set<std::string> senders;
  for (const auto& message : messages(teams))
    senders.insert(message["sender_label"].get<std::string>());
  // The extra parentheses keep the comma between the two names from being taken as a macro
  // argument separator.
  EXPECT_EQ(senders, (std::set<std::string>{"Bea", "Teams felhasználó"}));
  // A loopback proxy the environment still names but that no longer answers is left out.
  const std::string dead_proxy =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  ::setenv("http_proxy", dead_proxy.c_str(), 1);
  // Both pulls have nothing new to import, so the 200 is what shows they reached the stub in spite
  // of http_proxy. The base URL overrides must stay set until this loop is done.
  for (const std::string& id : {slack, teams}) {
    auto again = api_.post("/api/connect/channels/" + id + "/sync", nlohmann::json::object());
    EXPECT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(json_of(again)["imported_count"], 0) << again.body;
  }
  ::unsetenv("http_proxy");
  ::unsetenv("VARMELLO_SLACK_API_BASE");
  ::unsetenv("VARMELLO_ENTRA_LOGIN_BASE");
  ::unsetenv("VARMELLO_GRAPH_BASE");

  // The SMTP greeting of a real server.
  if (std::filesystem::exists("/usr/bin/python3")) {
    TempDir dir;
    ASSERT_TRUE(base::write_file(dir.path() / "smtp.py", kSmtpServer));
    varmello::testing::ChildProcess smtp({"/usr/bin/python3", (dir.path() / "smtp.py").string()});
    std::string port;
    // A timeout or any other first line leaves port empty, which the assertion below turns into a
    // clear failure. "PORT 40123" minus its first five characters gives "40123".
    if (auto line = smtp.read_line(std::chrono::seconds(20)); line && line->starts_with("PORT ")) {
      port = line->substr(5);
    }
    ASSERT_FALSE(port.empty()) << "aiosmtpd did not start (python3-aiosmtpd)";
    const std::string mail = make_channel({{"name", "Mail"},
                                           {"provider", "email"},
                                           {"auth_mode", "smtp_none"},
                                           {"endpoint_url", "127.0.0.1"},
                                           {"config_json", R"({"smtp_port":")" + port + R"("})"}});
    auto greeted = test_channel(mail);
    EXPECT_EQ(greeted["ok"], true) << greeted;
    // Only the start is compared: 220 and the host name come from the script's server_hostname
    // setting, while the rest of the greeting is the mail server's own text.
    EXPECT_TRUE(greeted["detail"].get<std::string>().starts_with(
        "SMTP szerver elérhető (127.0.0.1:" + port + ") 220 mx.quendrial.test"))
        << greeted;
  }

  // Local-only: the TCP checks pass the egress guard too, so a public host is refused.
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  for (std::string provider : {"call", "email"}) {
    SCOPED_TRACE(provider);
    // Both ports are given to both channels, so the refusal also shows that each provider picks
    // its own key.
    const std::string id =
        make_channel({{"name", "Far"},
                      {"provider", provider},
                      {"endpoint_url", "8.8.8.8"},
                      {"config_json", R"({"sip_port":"5060","smtp_port":"25"})"}});
    auto refused = test_channel(id);
    EXPECT_EQ(refused["ok"], false);
    const std::string port = provider == "call" ? "5060" : "25";
    EXPECT_EQ(refused["detail"],
              "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat "
              "(https://8.8.8.8:" +
                  port + "). Kapcsold át a Hálózati Módot.");
  }
  // Loopback stays allowed.
  const std::string near = make_channel({{"name", "Near"},
                                         {"provider", "call"},
                                         {"endpoint_url", "127.0.0.1"},
                                         {"config_json", R"({"sip_port":")" + sip_port + R"("})"}});
  // The mode is still local_only here, so a pass shows that the refusals above depend on the
  // address and not on the provider.
  EXPECT_EQ(test_channel(near)["ok"], true);
}

}  // namespace
}  // namespace varmello::daemon::testing
