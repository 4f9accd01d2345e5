// The local-only network mode, shown on a real service inside a network namespace of this test
// program: "outside" hosts (TEST-NET addresses on the namespace's loopback) are served by one
// counting server, so a packet that left would be counted. Every kind of outgoing call the
// service makes (a cloud call through the shared client, the identity service, the registry
// proxy, the web-embed probe) is refused with 451 "offline_egress_blocked" or the registry's
// offline answer, logged and audited, and reaches nothing; private and loopback hosts pass.
//
// main() moves the program into the namespace before any thread starts, so every thread and
// socket of the service lives inside. Without root or `ip` the tests skip.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <memory>

#include "auth/http_client.h"
#include "auth/service.h"
#include "base/blocking_pool_stop.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "daemon/network/egress.h"
#include "daemon/network/web_embed_probe.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "testing/network_namespace.h"
#include "testing/test_certificate.h"
#include "vault/audit_chain.h"

namespace varmello::daemon {
namespace {

using testing::json_of;

std::unique_ptr<varmello::testing::NetworkNamespace>& program_namespace() {
  static std::unique_ptr<varmello::testing::NetworkNamespace> instance;
  return instance;
}
std::string& namespace_failure() {
  static std::string text;
  return text;
}

class CountingServer {
 public:
  CountingServer()
      : server_(
            [count = count_](http::Request&) -> boost::asio::awaitable<http::Response> {
              count->fetch_add(1);
              co_return http::json_text_response(R"({"served":true})");
            },
            "0.0.0.0:0",
            {.allowed_hosts = {"203.0.113.7", "198.51.100.20", "10.77.0.5",
                               "cloud.example.test"}}) {}
  int count() const { return count_->load(); }
  std::uint16_t port() const { return server_.port(); }
  std::string url(std::string_view host, std::string_view path = "/") const {
    return "http://" + std::string(host) + ":" + std::to_string(server_.port()) + std::string(path);
  }

 private:
  std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
  varmello::testing::LoopbackServer server_;
};

class LocalOnlyEgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_namespace()) GTEST_SKIP() << namespace_failure();
    harness_.emplace(config_.path());
    // The hosted modes' cases are about a user who has chosen: the terms are accepted.
    auto accepted = harness_->post("/api/terms/accept", nlohmann::json::object());
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
  }
  void set_mode(std::string mode) {
    auto saved = harness_->put("/api/network/sovereignty", {{"mode", mode}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
  }
  // A cloud call as the profile, drive and transfer routes make it: the shared client, no guard
  // of its own, the service's installed one applies.
  auth::HttpResult cloud_call(const std::string& url) {
    auto client = auth::build_http_client("Quendrial/2.32.0", std::chrono::seconds(5));
    return client.send_blocking(
        {.method = "PUT", .url = url, .body = "{}", .service = "quendrial_vurad_push"});
  }
  base::Result<auth::ResolvedEndpoints> discover(const std::string& issuer) {
    vault::QuendrialAuthConfig config;
    config.issuer_url = issuer;
    config.allow_insecure_http_issuer = true;
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(
        context, harness_->state().auth->discover_endpoints(std::move(config)),
        boost::asio::use_future);
    context.run();
    return future.get();
  }

  varmello::base::testing::TempDir config_;
  std::optional<testing::RouteHarness> harness_;
};

TEST_F(LocalOnlyEgressTest, EveryKindOfOutsideCallIsRefusedLoggedAndSendsNothing) {
  CountingServer outside;
  // In a hosted mode the outside address answers: a packet sent there would be counted.
  auto hosted = cloud_call(outside.url("203.0.113.7", "/profile"));
  ASSERT_TRUE(hosted) << hosted.error().text();
  ASSERT_EQ(outside.count(), 1);

  set_mode("local_only");
  auto cloud = cloud_call(outside.url("203.0.113.7", "/profile"));
  ASSERT_FALSE(cloud);
  ASSERT_TRUE(cloud.error().egress_refusal);
  EXPECT_EQ(cloud.error().egress_refusal->service, "quendrial_vurad_push");
  auto answered = egress_refusal_response(*cloud.error().egress_refusal);
  EXPECT_EQ(answered.status, 451u);
  EXPECT_EQ(json_of(answered)["code"], "offline_egress_blocked");

  auto named = cloud_call(outside.url("cloud.example.test", "/profile"));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().kind, auth::HttpErrorKind::egress_blocked);

  auto identity = discover("https://198.51.100.20:" + std::to_string(outside.port()));
  ASSERT_FALSE(identity);

  for (std::string url :
       {outside.url("203.0.113.7", "/page"), std::string("https://[2001:db8::7]/page")}) {
    url.replace(0, 4, "https");
    SCOPED_TRACE(url);
    auto probe = harness_->post("/api/skarvel/probe", {{"url", url}});
    EXPECT_EQ(probe.status, 451u);
    EXPECT_EQ(json_of(probe)["code"], "offline_egress_blocked");
    EXPECT_EQ(json_of(probe)["service"], "skarvel_probe");
  }
  auto registry = harness_->get("/api/network/proxy/registry");
  EXPECT_EQ(registry.status, 451u);

  EXPECT_EQ(outside.count(), 1);  // nothing left the machine

  auto log = json_of(harness_->get("/api/network/egress-audit"));
  EXPECT_EQ(log["blocked_count"], 5);
  std::vector<std::string> services;
  for (const auto& event : log["recent_blocked"]) services.push_back(event["service"]);
  EXPECT_EQ(services,
            (std::vector<std::string>{"quendrial_vurad_push", "quendrial_vurad_push",
                                      "quendrial_id_oidc", "skarvel_probe", "skarvel_probe"}));
  auto entries = vault::list_audit_chain_filtered(harness_->state().vault, 100, "egress_blocked",
                                                  std::nullopt);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 5u);
}

TEST_F(LocalOnlyEgressTest, PrivateAndLoopbackHostsPass) {
  CountingServer inside;
  set_mode("local_only");
  for (std::string host : {"127.0.0.1", "10.77.0.5"}) {
    SCOPED_TRACE(host);
    auto call = cloud_call(inside.url(host, "/profile"));
    ASSERT_TRUE(call) << call.error().text();
    EXPECT_EQ(call->status, 200u);
  }
  EXPECT_EQ(inside.count(), 2);
  EXPECT_EQ(json_of(harness_->get("/api/network/egress-audit"))["blocked_count"], 0);
}

TEST_F(LocalOnlyEgressTest, AProbeThatGetsNoAnswerIsNotEmbeddable) {
  set_mode("standard");
  // Nothing listens on this outside address: the HEAD request fails.
  auto probe = harness_->post("/api/skarvel/probe", {{"url", "https://198.51.100.20:9/"}});
  ASSERT_EQ(probe.status, 200u) << probe.body;
  EXPECT_EQ(json_of(probe)["embeddable"], false);
  EXPECT_FALSE(json_of(probe)["reason"].get<std::string>().empty());
}

// A real HTTPS server on the "outside" address 203.0.113.7 (Python's http.server with a
// certificate a test CA signed, trusted by the client for this program), answering HEAD requests
// with framing headers and redirects, and printing each request it serves.
constexpr std::string_view kProbeServer = R"(import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_HEAD(self):
        print("HEAD " + self.path, flush=True)
        port = self.server.server_address[1]
        redirects = {"/to-deny": "/deny", "/to-local": "https://192.168.7.7/admin",
                     "/to-http": "http://203.0.113.7:%d/open" % port, "/loop": "/loop"}
        if self.path in redirects:
            self.send_response(302)
            self.send_header("Location", redirects[self.path])
        else:
            self.send_response(200)
            if self.path == "/deny":
                self.send_header("X-Frame-Options", "deny")
            if self.path == "/csp":
                self.send_header("Content-Security-Policy", "frame-ancestors 'self'")
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("0.0.0.0", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
)";

TEST_F(LocalOnlyEgressTest, TheProbeJudgesTheFinalReplyAndEveryRedirectHop) {
  if (!base::find_program("openssl") || !base::find_program("python3")) {
    GTEST_SKIP() << "needs openssl and python3";
  }
  varmello::base::testing::TempDir dir;
  auto p = dir.path();
  auto certificate = varmello::testing::issue_test_certificate(p, "IP:203.0.113.7");
  ASSERT_TRUE(certificate) << certificate.error();
  auto root = base::read_file(certificate->ca_pem);
  ASSERT_TRUE(root);
  auth::add_test_root_certificate(*root);
  ASSERT_TRUE(base::write_file(p / "probe_server.py", kProbeServer));
  varmello::testing::ChildProcess server({"python3", (p / "probe_server.py").string(),
                                          certificate->cert_pem.string(),
                                          certificate->key_pem.string()});
  std::string port;
  if (auto line = server.read_line(std::chrono::seconds(10)); line && line->starts_with("PORT ")) {
    port = line->substr(5);
  }
  ASSERT_FALSE(port.empty());
  std::string base = "https://203.0.113.7:" + port;
  set_mode("standard");

  std::string unreachable(kUnreachableReason);
  struct Case {
    std::string path;
    bool embeddable;
    std::string reason;
    std::vector<std::string> served;
  };
  const Case cases[] = {
      {"/open", true, "", {"HEAD /open"}},
      {"/deny", false, "A webhely tiltja a beágyazást (X-Frame-Options: DENY).", {"HEAD /deny"}},
      {"/csp",
       false,
       "A webhely CSP frame-ancestors szabálya tiltja a keretbe ágyazást.",
       {"HEAD /csp"}},
      {"/to-deny",
       false,
       "A webhely tiltja a beágyazást (X-Frame-Options: DENY).",
       {"HEAD /to-deny", "HEAD /deny"}},
      // A redirect into the local network or to plain HTTP is not followed.
      {"/to-local", false, unreachable, {"HEAD /to-local"}},
      {"/to-http", false, unreachable, {"HEAD /to-http"}},
      // The loop is followed for ten redirects at most; on a busy machine the probe's own time
      // limit can end it sooner, with the same verdict.
      {"/loop", false, unreachable, std::vector<std::string>(11, "HEAD /loop")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto probe = harness_->post("/api/skarvel/probe", {{"url", base + c.path}});
    ASSERT_EQ(probe.status, 200u) << probe.body;
    auto verdict = json_of(probe);
    EXPECT_EQ(verdict["url"], base + c.path);
    EXPECT_EQ(verdict["embeddable"], c.embeddable);
    EXPECT_EQ(verdict["reason"], c.reason);
    std::vector<std::string> served;
    for (std::size_t i = 0; i < c.served.size(); ++i) {
      if (auto line = server.read_line(std::chrono::seconds(5))) served.push_back(*line);
    }
    if (c.path == "/loop") {
      ASSERT_FALSE(served.empty());
      served.resize(c.served.size(), "HEAD /loop");
    }
    EXPECT_EQ(served, c.served);
  }
}

}  // namespace
}  // namespace varmello::daemon

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using varmello::testing::NetworkNamespace;
  if (auto reason = varmello::testing::network_namespace_unavailable()) {
    varmello::daemon::namespace_failure() = *reason;
  } else {
    auto made = NetworkNamespace::create(
        {"203.0.113.7/32", "198.51.100.20/32", "10.77.0.5/32", "2001:db8::7/128"});
    if (!made) {
      varmello::daemon::namespace_failure() =
          "cannot set up a network namespace: " + made.error().to_string();
    } else if (auto entered = (*made)->enter_on_this_thread(); !entered) {
      varmello::daemon::namespace_failure() =
          "cannot enter the namespace: " + entered.error().to_string();
    } else {
      varmello::daemon::program_namespace() = std::move(*made);
    }
  }
  int result = RUN_ALL_TESTS();
  // As base/test_main.cc does: the blocking pool's threads end while OpenSSL, which keeps state
  // per thread, is still set up, rather than at exit after its exit handler.
  varmello::base::stop_blocking_pool();
  varmello::daemon::program_namespace().reset();
  return result;
}
