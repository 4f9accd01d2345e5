#include "daemon/cloud/connection_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <utility>

#include "auth/egress_guard.h"
#include "auth/egress_rules.h"
#include "auth/http_client.h"
#include "base/text.h"
#include "base/url.h"
#include "daemon/cloud/host_without_login.h"
#include "vault/deployment.h"

namespace varmello::daemon {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr auto kTcpConnectTimeout = std::chrono::seconds(4);
constexpr auto kHttpProbeTimeout = std::chrono::seconds(5);
// Only the status counts: of the body no more is read than a short page.
constexpr std::size_t kHttpProbeBodyLimit = 64 * 1024;

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

CloudProbeOutcome failed(std::string detail) {
  return CloudProbeOutcome{.status = "error", .detail = std::move(detail)};
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  std::ostringstream out;
  out << endpoint;  // "[::1]:22" for IPv6
  return out.str();
}

// A bare host ("dav.example.org", "dav.example.org/remote.php/dav") with the connection's port
// when that is not https's own: a server on another port is probed where it listens. A host
// that already names a port (or an IPv6 literal) is kept as written.
std::string with_port(const std::string& host, std::uint16_t port) {
  // The authority ends where the path, the query or the fragment begins.
  const auto slash = host.find_first_of("/\\?#");
  std::string authority = host.substr(0, slash);
  const std::string rest = slash == std::string::npos ? "" : host.substr(slash);
  if (port != 0 && port != 443 && authority.find(':') == std::string::npos)
    authority += ":" + std::to_string(port);
  return authority + rest;
}

}  // namespace

CloudProbeTarget choose_probe_target(const vault::CloudConnectionDto& connection,
                                     const CloudProbeEndpoints& endpoints) {
  const std::string& provider = connection.provider;
  if (provider == "ftp" || provider == "ftps" || provider == "sftp") {
    return CloudProbeTarget{.kind = CloudProbeTarget::Kind::tcp,
                            .host = trimmed(connection.host),
                            .port = connection.port == 0 ? std::uint16_t{21} : connection.port};
  }
  CloudProbeTarget target;
  if (provider == "dropbox") {
    target.url = endpoints.dropbox;
  } else if (provider == "onedrive") {
    target.url = endpoints.onedrive;
  } else if (provider == "google_drive") {
    target.url = endpoints.google_drive;
  } else if (provider == "quendrial_vurad") {
    target.url = endpoints.quendrial_vurad.empty()
                     ? std::string(vault::kCloudServiceBaseUrl) + "/api/health"
                     : endpoints.quendrial_vurad;
  } else if (starts_with_lower(connection.host, "http://") ||
             starts_with_lower(connection.host, "https://")) {
    // The test only asks whether the endpoint answers: a name and password written into the
    // host would otherwise go out as a login (the client turns them into a Basic authorisation)
    // and come back in the detail, which is stored as the connection's error and listed.
    target.url = host_without_login(connection.host);
  } else if (std::string host = trimmed(connection.host); !host.empty()) {
    // The name and password go first, so that the port is judged on the host itself.
    const std::string bare = host_without_login("https://" + host).substr(8);
    target.url = "https://" + with_port(bare, connection.port);
  } else {
    target.url = endpoints.s3_global;
  }
  return target;
}

CloudProbeResult tcp_probe(const auth::EgressGuard& guard, std::string_view host,
                           std::uint16_t port) {
  if (trimmed(host).empty()) return failed("Hiányzó host cím");
  // The guard judges the host and port as an address before anything is resolved or sent, and
  // the name resolved is the host it judged: text past the host that an address reader drops
  // ("127.0.0.1#@files.example") never reaches a name server the guard kept out of the
  // local-only mode.
  std::string authority(host);
  // An IPv6 address written without its brackets ("fd00::5") is read as one.
  if (std::count(authority.begin(), authority.end(), ':') >= 2 && !authority.starts_with('[')) {
    authority = "[" + authority + "]";
  }
  const std::string address = "https://" + authority + ":" + std::to_string(port);
  auto clearance = guard.check(kCloudProbeEgressService, address);
  if (!clearance) return std::unexpected(clearance.error());
  const auto judged = base::parse_url(address);
  if (!judged || judged->host_name().empty())
    return failed("Kapcsolódási hiba: DNS feloldási hiba");
  const std::string name(judged->host_name());
  asio::io_context context;
  tcp::endpoint endpoint;
  if (!clearance->pinned_addresses.empty()) {
    // A name the guard had to resolve: connect to the address it checked.
    boost::system::error_code error;
    auto address = asio::ip::make_address(clearance->pinned_addresses.front(), error);
    if (error) return failed("Kapcsolódási hiba: " + error.message());
    endpoint = tcp::endpoint(address, port);
  } else if (auth::names_this_machine(name)) {
    // "localhost" and the names under it are this machine: no name server is asked about them.
    endpoint = tcp::endpoint(asio::ip::address_v4::loopback(), port);
  } else {
    tcp::resolver resolver(context);
    boost::system::error_code error;
    auto results = resolver.resolve(name, std::to_string(port), error);
    if (error) return failed("Kapcsolódási hiba: " + error.message());
    if (results.empty()) return failed("Kapcsolódási hiba: DNS feloldási hiba");
    endpoint = results.begin()->endpoint();
  }
  // In the local-only mode the connection itself must land on a private address.
  if (clearance->local_only && !auth::is_private_or_vpn_address(endpoint.address().to_string())) {
    return std::unexpected(guard.refuse(kCloudProbeEgressService, endpoint.address().to_string()));
  }

  tcp::socket socket(context);
  asio::steady_timer timer(context, kTcpConnectTimeout);
  boost::system::error_code result = asio::error::would_block;
  bool timed_out = false;
  socket.async_connect(endpoint, [&](const boost::system::error_code& error) {
    result = error;
    timer.cancel();
  });
  timer.async_wait([&](const boost::system::error_code& error) {
    if (error) return;
    timed_out = true;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
  context.run();
  if (timed_out) return failed("Kapcsolódási hiba: connection timed out");
  if (result) return failed("Kapcsolódási hiba: " + result.message());
  boost::system::error_code ignored;
  socket.close(ignored);
  return CloudProbeOutcome{
      .status = "connected",
      .detail = "TCP port " + std::to_string(port) + " elérhető (" + endpoint_text(endpoint) + ")"};
}

asio::awaitable<CloudProbeResult> http_probe(std::shared_ptr<const auth::EgressGuard> guard,
                                             std::string url) {
  // The client below passes the same guard, and lists the call there.
  auto clearance = guard->check_ahead(kCloudProbeEgressService, url);
  if (!clearance) co_return std::unexpected(clearance.error());
  // A proxy from the environment would carry a probe of a loopback host off the machine.
  const bool loopback = base::is_loopback_host(clearance->host);
  auth::HttpClient client(auth::HttpClientSettings{
      .user_agent = std::nullopt,
      .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kHttpProbeTimeout),
      .proxy = loopback ? auth::ProxyUse::none : auth::ProxyUse::environment,
      .egress_guard = guard,
      .egress_service = std::string(kCloudProbeEgressService)});
  // Named before the await: g++ 12 destroys a temporary inside a co_await expression twice.
  auth::HttpRequest request{.method = "GET", .url = url, .max_body_bytes = kHttpProbeBodyLimit};
  auto sending = client.send(std::move(request));
  auto answer = co_await std::move(sending);
  // An answer whose body was longer than the limit, or cut short, still answered with a status.
  std::optional<unsigned> answered;
  if (answer) {
    answered = answer->status;
  } else if (answer.error().kind == auth::HttpErrorKind::body) {
    answered = answer.error().status;
  }
  if (answered) {
    co_return CloudProbeOutcome{
        .status = "connected",
        .detail = "Elérhető (" + url + ", HTTP " + std::to_string(*answered) + ")"};
  }
  if (answer.error().egress_refusal) co_return std::unexpected(*answer.error().egress_refusal);
  std::string message = answer.error().text();
  if (!answer.error().detail.empty()) message += ": " + answer.error().detail;
  co_return failed("Hálózati hiba (" + url + "): " + message);
}

}  // namespace varmello::daemon
