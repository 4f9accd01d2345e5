// The egress guard inside the HTTP client: every hop is checked before anything is sent, a
// refused destination receives no packet, names of the local network are pinned to the
// addresses that were checked, and redirects keep curl's method rules while credentials stay
// with their origin: a request that went over TLS is not sent again in clear text, and a secret
// body does not follow a 307 or 308 to another origin. Real servers on loopback: the service's
// HTTP server, and openssl's s_server for the TLS side.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <map>
#include <optional>

#include "auth/egress_guard.h"
#include "auth/http_client.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/http/response.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "testing/network_namespace.h"
#include "testing/test_certificate.h"

namespace varmello::auth {
namespace {

using daemon::http::Request;
using daemon::http::Response;
using testing::LoopbackServer;

class TableResolver final : public HostResolver {
 public:
  explicit TableResolver(std::map<std::string, std::vector<std::string>> table)
      : table_(std::move(table)) {}
  base::Result<std::vector<std::string>> resolve(std::string_view host) const override {
    auto found = table_.find(std::string(host));
    if (found == table_.end()) return base::Error::io("no such name");
    return found->second;
  }

 private:
  std::map<std::string, std::vector<std::string>> table_;
};

std::shared_ptr<const EgressGuard> guard_in_mode(
    std::string mode, std::map<std::string, std::vector<std::string>> names = {}) {
  return std::make_shared<const EgressGuard>(EgressGuardOptions{
      .environment = sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", std::move(mode)}}),
      .resolver = std::make_shared<TableResolver>(std::move(names))});
}

HttpClient client_with(std::shared_ptr<const EgressGuard> guard, ProxyUse proxy = ProxyUse::none) {
  return HttpClient(HttpClientSettings{
      .timeout = std::chrono::seconds(5), .proxy = proxy, .egress_guard = std::move(guard)});
}

// Answers every request with its method, path, authorization header and body; counts them.
struct CountingHandler {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  std::string redirect_to;  // where "/out" (302) and "/temporary-out" (307) point

  daemon::http::RequestHandler handler() const {
    return [count = count,
            redirect_to = redirect_to](Request& request) -> boost::asio::awaitable<Response> {
      count->fetch_add(1);
      const std::string_view path = request.path();
      if (path == "/out" || path == "/found" || path == "/temporary" || path == "/temporary-out") {
        Response response =
            daemon::http::empty_response(path.starts_with("/temporary") ? 307 : 302);
        response.set_header("location",
                            path == "/out" || path == "/temporary-out" ? redirect_to : "/landed");
        co_return response;
      }
      auto body = co_await request.body();
      co_return daemon::http::text_response(
          200, std::string(request.method_name()) + " " + std::string(request.path()) +
                   " auth=" + std::string(request.header("authorization").value_or("-")) +
                   " body=" + std::string(body ? *body : ""));
    };
  }
};

void expect_refused(const HttpResult& result, std::string_view service, std::string_view target) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::egress_blocked);
  ASSERT_TRUE(result.error().egress_refusal);
  EXPECT_EQ(result.error().egress_refusal->service, service);
  EXPECT_EQ(result.error().egress_refusal->target, target);
  EXPECT_EQ(result.error().text(), result.error().egress_refusal->message());
  EXPECT_FALSE(result.error().is_transient());
}

TEST(HttpClientEgress, InsideANamespaceARefusedAddressReceivesNothingAndPrivateOnesPass) {
  if (auto reason = testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto ns = testing::NetworkNamespace::create({"203.0.113.7/32"});
  ASSERT_TRUE(ns) << ns.error();
  auto ran = (*ns)->run([&] {
    CountingHandler counting;
    LoopbackServer server(counting.handler(), "0.0.0.0:0",
                          {.allowed_hosts = {"203.0.113.7", "cloud.example.test"}});
    std::string port = std::to_string(server.port());
    std::string outside = "http://203.0.113.7:" + port + "/cloud";

    // In a hosted mode the "outside" address answers: the namespace really serves it.
    auto hosted = client_with(guard_in_mode("standard")).send_blocking({.url = outside});
    ASSERT_TRUE(hosted) << hosted.error().text();
    EXPECT_EQ(hosted->status, 200u);
    ASSERT_EQ(counting.count->load(), 1);

    auto local_only = client_with(guard_in_mode("local_only"));
    expect_refused(local_only.send_blocking({.url = outside, .service = "quendrial_vurad_push"}),
                   "quendrial_vurad_push", "203.0.113.7");
    expect_refused(local_only.send_blocking({.url = "http://cloud.example.test:" + port + "/"}),
                   kUntaggedEgressService, "cloud.example.test");
    EXPECT_EQ(counting.count->load(), 1);

    auto loopback = local_only.send_blocking({.url = "http://127.0.0.1:" + port + "/ok"});
    ASSERT_TRUE(loopback) << loopback.error().text();
    EXPECT_EQ(loopback->status, 200u);
    EXPECT_EQ(counting.count->load(), 2);

    // A proxy on a public address is not used while only private addresses may be reached:
    // the call goes straight to the checked address.
    ::setenv("http_proxy", ("http://203.0.113.7:" + port).c_str(), 1);
    auto proxied = client_with(guard_in_mode("local_only"), ProxyUse::environment)
                       .send_blocking({.url = "http://127.0.0.1:" + port + "/via-proxy"});
    ::unsetenv("http_proxy");
    ASSERT_TRUE(proxied) << proxied.error().text();
    EXPECT_EQ(proxied->body, "GET /via-proxy auth=- body=");
    EXPECT_EQ(counting.count->load(), 3);
  });
  ASSERT_TRUE(ran) << ran.error();
}

// Sets the proxy variables for one test and puts the old values back.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy) {
    for (const char* name : kNames) {
      const char* old = ::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      std::string_view lower = name;
      bool is_proxy = lower == "http_proxy" || lower == "HTTP_PROXY";
      ::setenv(name, is_proxy ? proxy.c_str() : "", 1);
    }
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "ALL_PROXY",  "all_proxy",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(HttpClientEgress, AProxyIsNotUsedForThisMachineNorForCheckedAddresses) {
  // The proxy answers for whatever host it is asked for, naming it.
  auto proxied = std::make_shared<std::atomic<int>>(0);
  LoopbackServer proxy(
      [proxied](Request& request) -> boost::asio::awaitable<Response> {
        proxied->fetch_add(1);
        co_return daemon::http::text_response(
            200, "proxied " + std::string(request.header("host").value_or("-")));
      },
      "127.0.0.1:0", {.allowed_hosts = {"outside.example.test", "printer.local"}});
  CountingHandler counting;
  LoopbackServer target(counting.handler(), "127.0.0.1:0", {.allowed_hosts = {"printer.local"}});
  const std::string port = std::to_string(target.port());
  ProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.port()));

  struct Case {
    std::string mode;
    std::string url;
  };
  const Case direct[] = {
      {"standard", "http://127.0.0.1:" + port + "/loopback"},
      {"standard", "http://localhost:" + port + "/loopback"},
      {"standard", "http://LOCALHOST:" + port + "/loopback"},
      // Only private addresses may be reached: a proxy would look the name up again.
      {"local_only", "http://printer.local:" + port + "/pinned"},
      {"local_only", "http://127.0.0.1:" + port + "/loopback"},
  };
  for (const auto& [mode, url] : direct) {
    SCOPED_TRACE(mode + " " + url);
    auto answer =
        client_with(guard_in_mode(mode, {{"printer.local", {"127.0.0.1"}}}), ProxyUse::environment)
            .send_blocking({.url = url});
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_TRUE(answer->body.starts_with("GET /")) << answer->body;
  }
  EXPECT_EQ(counting.count->load(), 5);
  EXPECT_EQ(proxied->load(), 0);

  // Any other host still goes through the proxy the environment names.
  auto outside = client_with(guard_in_mode("standard"), ProxyUse::environment)
                     .send_blocking({.url = "http://outside.example.test/x"});
  ASSERT_TRUE(outside) << outside.error().text();
  EXPECT_EQ(outside->body, "proxied outside.example.test");
  EXPECT_EQ(proxied->load(), 1);
}

TEST(HttpClientEgress, ARedirectToAPublicHostIsRefusedAtThatHop) {
  CountingHandler counting{.redirect_to = "http://203.0.113.7:9/collect"};
  LoopbackServer server(counting.handler());
  auto result = client_with(guard_in_mode("local_only"))
                    .send_blocking({.url = server.url("/out"), .service = "skarvel_probe"});
  expect_refused(result, "skarvel_probe", "203.0.113.7");
  EXPECT_EQ(counting.count->load(), 1);

  // A redirect to another private host is followed.
  CountingHandler landing;
  LoopbackServer other(landing.handler());
  CountingHandler inside{.redirect_to = other.url("/landed")};
  LoopbackServer first(inside.handler());
  auto followed =
      client_with(guard_in_mode("local_only")).send_blocking({.url = first.url("/out")});
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->body, "GET /landed auth=- body=");
}

TEST(HttpClientEgress, LocalNetworkNamesConnectToTheCheckedAddresses) {
  CountingHandler counting;
  LoopbackServer server(counting.handler(), "127.0.0.1:0",
                        {.allowed_hosts = {"nas.lan", "rebound.lan", "unknown.lan"}});
  std::string port = std::to_string(server.port());
  auto client = client_with(guard_in_mode(
      "local_only", {{"nas.lan", {"127.0.0.1"}}, {"rebound.lan", {"127.0.0.1", "203.0.113.9"}}}));
  // The system resolver knows no "nas.lan": the answer proves the pinned address was used.
  auto pinned = client.send_blocking({.url = "http://nas.lan:" + port + "/share"});
  ASSERT_TRUE(pinned) << pinned.error().text();
  EXPECT_EQ(pinned->body, "GET /share auth=- body=");

  expect_refused(client.send_blocking({.url = "http://rebound.lan:" + port + "/"}),
                 kUntaggedEgressService, "rebound.lan");
  expect_refused(client.send_blocking({.url = "http://unknown.lan:" + port + "/"}),
                 kUntaggedEgressService, "unknown.lan");
  EXPECT_EQ(counting.count->load(), 1);
}

TEST(HttpClientEgress, RedirectsFollowCurlsMethodRulesAndKeepCredentialsAtHome) {
  CountingHandler other_counting;
  LoopbackServer other(other_counting.handler());
  CountingHandler counting{.redirect_to = other.url("/landed")};
  LoopbackServer server(counting.handler());
  auto client = client_with(guard_in_mode("standard"));
  HttpHeader secret{.name = "Authorization", .value = "Bearer t0ken", .sensitive = true};

  struct Case {
    std::string method;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"POST", "/found", "GET /landed auth=Bearer t0ken body="},
      {"POST", "/temporary", "POST /landed auth=Bearer t0ken body=payload"},
      {"PUT", "/found", "PUT /landed auth=Bearer t0ken body=payload"},
      {"GET", "/out", "GET /landed auth=- body="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto result = client.send_blocking({.method = c.method,
                                        .url = server.url(c.path),
                                        .headers = {secret},
                                        .body = c.method == "GET" ? "" : "payload"});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->body, c.expected);
  }

  // A user name and password written in the address are credentials too: curl sends them as
  // Basic authorization, and they stay with their origin.
  std::string with_user = server.url("/out");
  with_user.insert(std::string_view("http://").size(), "user:pw@");
  auto carried = client.send_blocking({.url = with_user});
  ASSERT_TRUE(carried) << carried.error().text();
  EXPECT_EQ(carried->body, "GET /landed auth=- body=");

  auto unfollowed = client.send_blocking({.url = server.url("/found"), .follow_redirects = false});
  ASSERT_TRUE(unfollowed) << unfollowed.error().text();
  EXPECT_EQ(unfollowed->status, 302u);
  EXPECT_EQ(unfollowed->redirect_url, server.url("/landed"));
}

void expect_redirect_refused(const HttpResult& result, std::string_view detail) {
  ASSERT_FALSE(result) << result->body;
  EXPECT_EQ(result.error().kind, HttpErrorKind::redirect);
  EXPECT_EQ(result.error().detail, detail);
}

TEST(HttpClientEgress, ASecretBodyDoesNotFollowA307ToAnotherOrigin) {
  CountingHandler elsewhere_counting;
  LoopbackServer elsewhere(elsewhere_counting.handler());
  CountingHandler counting{.redirect_to = elsewhere.url("/landed")};
  LoopbackServer server(counting.handler());
  auto client = client_with(guard_in_mode("standard"));

  // A token grant redirected to another origin: nothing reaches it.
  auto grant = client.send_blocking({.method = "POST",
                                     .url = server.url("/temporary-out"),
                                     .body = "refresh_token=s3cret",
                                     .sensitive_body = true});
  expect_redirect_refused(grant,
                          "redirect of a request with a secret body to another origin refused");
  EXPECT_EQ(elsewhere_counting.count->load(), 0);

  // The same grant stays with its origin: followed, body and all.
  auto kept = client.send_blocking({.method = "POST",
                                    .url = server.url("/temporary"),
                                    .body = "refresh_token=s3cret",
                                    .sensitive_body = true});
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->body, "POST /landed auth=- body=refresh_token=s3cret");

  // A body that is no secret follows a 307 anywhere, as before; the credentials stay home.
  auto ordinary = client.send_blocking(
      {.method = "POST",
       .url = server.url("/temporary-out"),
       .headers = {{.name = "Authorization", .value = "Bearer t0ken", .sensitive = true}},
       .body = "hello"});
  ASSERT_TRUE(ordinary) << ordinary.error().text();
  EXPECT_EQ(ordinary->body, "POST /landed auth=- body=hello");
  EXPECT_EQ(elsewhere_counting.count->load(), 1);
}

// An https page whose answers are files of a folder (s_server -HTTP sends a file as the whole
// answer), with a certificate of a test authority the clients built afterwards trust.
class TlsFileServer {
 public:
  explicit TlsFileServer(const std::filesystem::path& folder) : folder_(folder) {
    auto certificate =
        varmello::testing::issue_test_certificate(folder_, "DNS:localhost,IP:127.0.0.1");
    if (!certificate) {
      failure_ = certificate.error().to_string();
      return;
    }
    std::ifstream authority(certificate->ca_pem);
    add_test_root_certificate(std::string(std::istreambuf_iterator<char>(authority), {}));
    // s_server reads the files from its working folder.
    process_.emplace(std::vector<std::string>{
        "env", "-C", folder_.string(), "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
        certificate->cert_pem.string(), "-key", certificate->key_pem.string(), "-HTTP"});
    while (auto line = process_->read_line(std::chrono::seconds(10))) {
      if (line->starts_with("ACCEPT ")) {
        port_ = line->substr(line->rfind(':') + 1);
        return;
      }
    }
    failure_ = "s_server did not say where it listens";
  }

  const std::string& failure() const { return failure_; }
  std::string url(std::string_view file) const {
    return "https://localhost:" + port_ + "/" + std::string(file);
  }
  void answer(std::string_view file, std::string_view response) const {
    std::ofstream(folder_ / file, std::ios::binary) << response;
  }

 private:
  std::filesystem::path folder_;
  std::optional<varmello::testing::ChildProcess> process_;
  std::string port_;
  std::string failure_;
};

TEST(HttpClientEgress, AnHttpsRequestIsNeverSentAgainOverPlainHttp) {
  if (!base::find_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  varmello::base::testing::TempDir dir;
  TlsFileServer tls(dir.path());
  ASSERT_TRUE(tls.failure().empty()) << tls.failure();
  CountingHandler counting;
  LoopbackServer clear_text(counting.handler());
  auto client = client_with(guard_in_mode("standard"));

  struct Case {
    std::string name;
    std::string location;
    bool followed;
  };
  const Case cases[] = {
      {"to-http", clear_text.url("/landed"), false},
      {"to-http-same-host", "http://localhost:" + std::to_string(clear_text.port()) + "/landed",
       false},
      {"to-https", tls.url("hello"), true},
  };
  tls.answer("hello", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tls.answer(c.name,
               "HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n");
    auto result = client.send_blocking(
        {.url = tls.url(c.name),
         .headers = {{.name = "Authorization", .value = "Bearer t0ken", .sensitive = true}}});
    if (c.followed) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(result->body, "hello");
    } else {
      expect_redirect_refused(result, "redirect from https to http refused");
    }
  }
  // Not a single request reached the clear-text server.
  EXPECT_EQ(counting.count->load(), 0);
}

}  // namespace
}  // namespace varmello::auth
