// Requests limited to public addresses: every connection of every hop is judged by the address
// it would reach, so no spelling of a loopback address, no name that resolves to one and no
// redirect to one gets a packet to the server.

#include <gtest/gtest.h>

#include <atomic>

#include "auth/egress_guard.h"
#include "auth/http_client.h"
#include "auth/public_address.h"
#include "daemon/http/response.h"
#include "testing/hosts_file.h"
#include "testing/loopback_server.h"
#include "testing/network_namespace.h"

namespace varmello::auth {
namespace {

using daemon::http::Request;
using daemon::http::Response;
using testing::LoopbackServer;

HttpClient standard_client() {
  auto guard = std::make_shared<const EgressGuard>(EgressGuardOptions{
      .environment = sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", "standard"}})});
  return HttpClient(HttpClientSettings{.timeout = std::chrono::seconds(5),
                                       .proxy = ProxyUse::none,
                                       .egress_guard = std::move(guard)});
}

// Counts requests; "/out" answers 302 to `redirect_to`, every other path 200.
struct RedirectingHandler {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::string> redirect_to = std::make_shared<std::string>();

  daemon::http::RequestHandler handler() const {
    return [count = count,
            redirect_to = redirect_to](Request& request) -> boost::asio::awaitable<Response> {
      count->fetch_add(1);
      if (request.path() == "/out") {
        Response response = daemon::http::empty_response(302);
        response.set_header("location", *redirect_to);
        co_return response;
      }
      co_return daemon::http::text_response(200, "served");
    };
  }
};

// A name of the hosts file that maps to 127.0.0.1 and that no spelling rule knows (the
// machine's own name, say); empty when there is none.
std::string hosts_file_loopback_name() {
  for (const std::string& name : testing::hosts_file_names_for("127.0.0.1")) {
    if (!host_spells_non_public_address(name)) return name;
  }
  return "";
}

void expect_address_refused(const HttpResult& result) {
  ASSERT_FALSE(result) << result->status;
  EXPECT_EQ(result.error().kind, HttpErrorKind::request);
  ASSERT_TRUE(result.error().refused_address) << result.error().detail;
  auto address = parse_host_address(*result.error().refused_address);
  ASSERT_TRUE(address) << *result.error().refused_address;
  EXPECT_FALSE(is_public_address(*address));
  EXPECT_EQ(result.error().detail,
            "connection to a non-public address refused (" + *result.error().refused_address + ")");
}

TEST(HttpClientPublicOnly, EverySpellingOfLoopbackAndEveryNameForItIsRefusedAtTheConnection) {
  RedirectingHandler counting;
  LoopbackServer server(counting.handler());
  std::string port = std::to_string(server.port());
  auto client = standard_client();

  // The same server answers a request that may reach any address.
  auto open = client.send_blocking({.url = "http://127.0.0.1:" + port + "/"});
  ASSERT_TRUE(open) << open.error().text();
  EXPECT_EQ(open->status, 200u);
  ASSERT_EQ(counting.count->load(), 1);

  std::vector<std::string> hosts = {"127.0.0.1",  "127.1",      "2130706433",
                                    "0x7f000001", "0177.0.0.1", "[::ffff:127.0.0.1]",
                                    "localhost"};
  // The client has no spelling rule at all: a plain name that resolves to loopback is refused
  // by the address it resolved to.
  if (std::string name = hosts_file_loopback_name(); !name.empty()) hosts.push_back(name);
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    auto refused = client.send_blocking(
        {.url = "http://" + host + ":" + port + "/", .addresses = AddressPolicy::public_only});
    expect_address_refused(refused);
  }
  EXPECT_EQ(counting.count->load(), 1);
}

TEST(HttpClientPublicOnly, ARedirectToAnySpellingOfLoopbackIsRefusedAtThatHop) {
  if (auto reason = testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto ns = testing::NetworkNamespace::create({"203.0.113.7/32"});
  ASSERT_TRUE(ns) << ns.error();
  auto ran = (*ns)->run([&] {
    // One server on every address of the namespace: "outside" on 203.0.113.7, and loopback.
    RedirectingHandler counting;
    LoopbackServer server(counting.handler(), "0.0.0.0:0", {.allowed_hosts = {"203.0.113.7"}});
    std::string port = std::to_string(server.port());
    std::string outside = "http://203.0.113.7:" + port;
    auto client = standard_client();

    auto public_hop =
        client.send_blocking({.url = outside + "/page", .addresses = AddressPolicy::public_only});
    ASSERT_TRUE(public_hop) << public_hop.error().text() << " " << public_hop.error().detail;
    EXPECT_EQ(public_hop->status, 200u);
    *counting.redirect_to = outside + "/landed";
    auto public_redirect =
        client.send_blocking({.url = outside + "/out", .addresses = AddressPolicy::public_only});
    ASSERT_TRUE(public_redirect) << public_redirect.error().text();
    EXPECT_EQ(public_redirect->status, 200u);
    ASSERT_EQ(counting.count->load(), 3);

    int expected = 3;
    for (std::string host : {"127.0.0.1", "127.1", "2130706433", "0x7f000001", "0177.0.0.1",
                             "[::ffff:127.0.0.1]", "localhost"}) {
      SCOPED_TRACE(host);
      *counting.redirect_to = "http://" + host + ":" + port + "/landed";
      auto refused =
          client.send_blocking({.url = outside + "/out", .addresses = AddressPolicy::public_only});
      expect_address_refused(refused);
      // Only the first hop, on the public address, was served.
      EXPECT_EQ(counting.count->load(), ++expected);
    }
  });
  ASSERT_TRUE(ran) << ran.error();
}

// The other way round: a request limited to private addresses reaches loopback, and neither a
// public address nor a redirect to one gets a packet.
TEST(HttpClientPrivateOnly, APublicAddressIsRefusedAtTheConnectionAndAtARedirect) {
  if (auto reason = testing::network_namespace_unavailable()) GTEST_SKIP() << *reason;
  auto ns = testing::NetworkNamespace::create({"203.0.113.7/32"});
  ASSERT_TRUE(ns) << ns.error();
  auto ran = (*ns)->run([&] {
    RedirectingHandler counting;
    LoopbackServer server(counting.handler(), "0.0.0.0:0",
                          {.allowed_hosts = {"203.0.113.7", "127.0.0.1"}});
    std::string port = std::to_string(server.port());
    std::string inside = "http://127.0.0.1:" + port;
    auto client = standard_client();

    auto served =
        client.send_blocking({.url = inside + "/page", .addresses = AddressPolicy::private_only});
    ASSERT_TRUE(served) << served.error().text() << " " << served.error().detail;
    EXPECT_EQ(served->status, 200u);
    ASSERT_EQ(counting.count->load(), 1);

    auto direct = client.send_blocking(
        {.url = "http://203.0.113.7:" + port + "/page", .addresses = AddressPolicy::private_only});
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().refused_address, "203.0.113.7");
    EXPECT_EQ(counting.count->load(), 1);

    *counting.redirect_to = "http://203.0.113.7:" + port + "/landed";
    auto redirected =
        client.send_blocking({.url = inside + "/out", .addresses = AddressPolicy::private_only});
    ASSERT_FALSE(redirected);
    EXPECT_EQ(redirected.error().refused_address, "203.0.113.7");
    // Only the first hop, on loopback, was served.
    EXPECT_EQ(counting.count->load(), 2);
  });
  ASSERT_TRUE(ran) << ran.error();
}

}  // namespace
}  // namespace varmello::auth
