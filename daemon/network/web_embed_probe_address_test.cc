// The web-embed probe against real HTTPS servers on loopback (Python's http.server with a
// certificate a test CA signed). The first is the one private origin the service was started
// with; the second is reached by no spelling of its address, no redirect from the first to
// one, and no name that resolves to it.

#include <gtest/gtest.h>

#include "auth/http_client.h"
#include "auth/public_address.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/network/web_embed_probe.h"
#include "testing/child_process.h"
#include "testing/hosts_file.h"
#include "testing/test_certificate.h"

namespace varmello::daemon {
namespace {

using testing::error_of;
using testing::json_of;

// Two servers in one process, on two ports of 127.0.0.1, answering HEAD requests and printing
// each one they serve ("A /path", "B /path"): the first's "/to/<host>" redirects to
// "https://<host>:<second port>/hit"; "/slow/<n>" answers after a second, with a redirect to
// "/slow/<n - 1>", and "/slow/0" with "X-Frame-Options: DENY"; every other path answers 200
// without framing headers.
constexpr std::string_view kProbeTargets =
    R"(import http.server, ssl, sys, threading, time, urllib.parse
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
servers = []
def make(name):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_HEAD(self):
            path = urllib.parse.unquote(self.path)
            print(name + " " + path, flush=True)
            if path.startswith("/to/"):
                self.send_response(302)
                self.send_header("Location", "https://%s:%d/hit" % (path[4:], servers[1].server_address[1]))
            elif path.startswith("/slow/"):
                time.sleep(1)
                left = int(path[6:])
                self.send_response(302 if left > 0 else 200)
                if left > 0:
                    self.send_header("Location", "/slow/%d" % (left - 1))
                else:
                    self.send_header("X-Frame-Options", "DENY")
            else:
                self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
        def log_message(self, *args):
            pass
    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server
servers = [make("A"), make("B")]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("PORTS %d %d" % (servers[0].server_address[1], servers[1].server_address[1]), flush=True)
threading.Event().wait()
)";

constexpr std::string_view kLocalRefused = "Helyi vagy belső hálózati cím nem szondázható.";

// The five spellings of 127.0.0.1 that are not its dotted quad.
const std::vector<std::string> kLoopbackSpellings = {"127.1", "2130706433", "0x7f000001",
                                                     "0177.0.0.1", "[::ffff:127.0.0.1]"};

class ProbeAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!base::find_program("openssl") || !base::find_program("python3")) {
      GTEST_SKIP() << "needs openssl and python3";
    }
    auto p = dir_.path();
    // Every name of 127.0.0.1 in the certificate: where a request gets through, it is served.
    std::string names = "DNS:localhost,IP:127.0.0.1,IP:::ffff:127.0.0.1";
    for (const std::string& name : varmello::testing::hosts_file_names_for("127.0.0.1")) {
      names += ",DNS:" + name;
    }
    auto certificate = varmello::testing::issue_test_certificate(p, names);
    ASSERT_TRUE(certificate) << certificate.error();
    auto root = base::read_file(certificate->ca_pem);
    ASSERT_TRUE(root);
    auth::add_test_root_certificate(*root);
    ASSERT_TRUE(base::write_file(p / "probe_targets.py", kProbeTargets));
    server_.emplace(std::vector<std::string>{"python3", (p / "probe_targets.py").string(),
                                             certificate->cert_pem.string(),
                                             certificate->key_pem.string()});
    if (auto line = server_->read_line(std::chrono::seconds(10));
        line && line->starts_with("PORTS ")) {
      std::string ports = line->substr(6);
      origin_ = "https://127.0.0.1:" + ports.substr(0, ports.find(' '));
      other_port_ = ports.substr(ports.find(' ') + 1);
    }
    ASSERT_FALSE(other_port_.empty());
    harness_.state().probe_private_origin = origin_;
    // The probe's own address rules count once the terms are accepted (before that nothing
    // leaves the machine at all).
    auto accepted = harness_.post("/api/terms/accept", nlohmann::json::object());
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
  }

  http::Response probe(const std::string& url) {
    return harness_.post("/api/skarvel/probe", {{"url", url}});
  }

  // The requests the servers served since the last call: a probe of a marker page on the
  // allowed origin is served after everything before it, so its line closes the list.
  std::vector<std::string> served() {
    std::string marker = "/marker-" + std::to_string(++markers_);
    auto marked = probe(origin_ + marker);
    EXPECT_EQ(marked.status, 200u) << marked.body;
    std::vector<std::string> lines;
    while (auto line = server_->read_line(std::chrono::seconds(10))) {
      if (*line == "A " + marker) return lines;
      lines.push_back(*line);
    }
    ADD_FAILURE() << "the marker request was not served";
    return lines;
  }

  varmello::base::testing::TempDir dir_;
  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
  std::optional<varmello::testing::ChildProcess> server_;
  // The first server's origin, the one the probe may reach; the second one's port.
  std::string origin_;
  std::string other_port_;
  int markers_ = 0;
};

TEST_F(ProbeAddressTest, OnlyTheAllowedOriginReachesTheServer) {
  auto allowed = probe(origin_ + "/hit");
  ASSERT_EQ(allowed.status, 200u) << allowed.body;
  EXPECT_EQ(json_of(allowed)["embeddable"], true);
  EXPECT_EQ(served(), std::vector<std::string>{"A /hit"});

  for (const std::string& host : kLoopbackSpellings) {
    SCOPED_TRACE(host);
    auto refused = probe("https://" + host + ":" + other_port_ + "/hit");
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(error_of(refused), kLocalRefused);
    EXPECT_EQ(served(), std::vector<std::string>{});
  }
}

TEST_F(ProbeAddressTest, ARedirectToAnotherSpellingOfTheAddressIsNotFollowed) {
  std::vector<std::string> hosts = kLoopbackSpellings;
  hosts.push_back("localhost");
  for (const std::string& name : varmello::testing::hosts_file_names_for("127.0.0.1")) {
    if (!auth::host_spells_non_public_address(name)) hosts.push_back(name);
  }
  std::string unreachable(kUnreachableReason);
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    // Brackets are no path characters: the server decodes them.
    std::string in_path = host;
    if (in_path.starts_with('[')) in_path = "%5B" + in_path.substr(1, in_path.size() - 2) + "%5D";
    auto answer = probe(origin_ + "/to/" + in_path);
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(json_of(answer)["embeddable"], false);
    EXPECT_EQ(json_of(answer)["reason"], unreachable);
    EXPECT_EQ(served(), std::vector<std::string>{"A /to/" + host});
  }
}

TEST_F(ProbeAddressTest, ANameThatResolvesToLoopbackIsRefusedByTheAddressItReaches) {
  // Plain names of the hosts file for a loopback address (the machine's own name,
  // "ip6-localhost"): no spelling rule knows them.
  std::vector<std::string> names;
  for (const auto& entry : varmello::testing::hosts_file_entries()) {
    auto address = auth::parse_host_address(entry.address);
    if (address && !auth::is_public_address(*address) &&
        !auth::host_spells_non_public_address(entry.name)) {
      names.push_back(entry.name);
    }
  }
  if (names.empty()) GTEST_SKIP() << "no plain name for a loopback address in /etc/hosts";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto refused = probe("https://" + name + ":" + other_port_ + "/hit");
    EXPECT_EQ(refused.status, 400u) << refused.body;
    EXPECT_EQ(error_of(refused), kLocalRefused);
    EXPECT_EQ(served(), std::vector<std::string>{});
  }
}

// The time limit is the probe's, redirects included: a page whose hops each answer within it,
// but not all of them together, gets no verdict from its last one.
TEST_F(ProbeAddressTest, SlowRedirectsShareOneTimeLimit) {
  auto quick = probe(origin_ + "/slow/0");
  ASSERT_EQ(quick.status, 200u) << quick.body;
  EXPECT_EQ(json_of(quick)["embeddable"], false);
  EXPECT_NE(json_of(quick)["reason"], std::string(kUnreachableReason));

  auto slow = probe(origin_ + "/slow/5");
  ASSERT_EQ(slow.status, 200u) << slow.body;
  EXPECT_EQ(json_of(slow)["embeddable"], false);
  EXPECT_EQ(json_of(slow)["reason"], std::string(kUnreachableReason));
}

}  // namespace
}  // namespace varmello::daemon
