#pragma once
// The outgoing HTTP(S) client of the local service, on libcurl. Every call to an outside host
// (the identity service, the cloud, release feeds, providers) goes through a client made by
// `build_http_client`: TLS 1.2 or 1.3 against the root certificates compiled into the program
// (never the system's store), the caller's total time-out and User-Agent, redirects followed up
// to 10 hops (http and https only), and the environment's proxies unless one of them names a
// loopback proxy that is not running, in which case the client uses no proxy at all.
//
// A redirect never leads from https to http (kind `redirect`: what went over TLS is not sent
// again in clear text). One that leaves the origin (scheme, host and port) drops the headers
// that carry credentials (sensitive ones, Authorization, Cookie, Proxy-Authorization), and a
// request with a sensitive body does not follow a 307 or 308 there (kind `redirect`), which
// would send the body again.
//
//   auto client = build_http_client("Quendrial/2.32.0", std::chrono::seconds(20));
//   auto response = co_await client.send({.method = "GET", .url = url});
//   if (!response) return response.error().to_error();   // "error sending request for url (...)"
//
// A client is a cheap handle: copies share its settings and its pool of idle connections.
// `send` runs the transfer on the blocking pool; `send_blocking` on the calling thread.
// A `send` whose awaiting coroutine is cancelled (a time-out raced against it, a stopped task)
// ends its transfer within about a second, with kind `request`, instead of running on to its
// answer or the client's time-out.
//
// Every hop of every request (the first URL and each redirect) passes the outbound egress guard
// (auth/egress_guard.h) with the request's service tag before anything is sent; in the
// local-only network mode a public destination fails with kind `egress_blocked` and the guard's
// refusal, and each connection the transfer opens must land on a private address. A request
// with `AddressPolicy::public_only` checks each connection the other way round: only public
// addresses; one with `AddressPolicy::private_only` only private ones, in every mode. Redirects are
// followed here, hop by hop, for these reasons.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/http_error.h"

namespace varmello::auth {

class EgressGuard;

// The service tag of a request that names none.
inline constexpr std::string_view kUntaggedEgressService = "outbound_http";

// Which addresses the connections of a request may reach.
enum class AddressPolicy {
  any,
  // For a URL that a web page or a peer chose: every connection of every hop must land on a
  // public address (auth/public_address.h), whatever the name resolved to, so a spelling, a
  // redirect or a name that resolves inside cannot reach the machine or its networks. No proxy
  // is used, so that the address checked is the address reached. A refused connection fails
  // with kind `request` and `HttpError::refused_address`.
  public_only,
  // For a request whose content was cleared for this machine and its private networks only (a
  // prompt sent unredacted to a model server on a private host): every connection of every hop
  // must land on a loopback, private or VPN-range address (auth/egress_rules.h), whatever the
  // name resolved to, and no proxy is used, so that the address checked is the address reached.
  // A refused connection fails with kind `request` and `HttpError::refused_address`.
  private_only,
};

// `send` refuses a name that is not an HTTP token and a value with CR, LF or NUL
// (auth/http_header_check.h) with kind `builder`; nothing is sent then.
struct HttpHeader {
  std::string name;
  std::string value;
  // A header that carries a secret (Authorization): never logged or shown.
  bool sensitive = false;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // The body carries a secret (a token grant): `send` wipes it, and the sensitive headers,
  // once the transfer is over.
  bool sensitive_body = false;
  // The egress guard's service tag for this call ("quendrial_vurad_push", ...); empty:
  // kUntaggedEgressService.
  std::string service;
  // Off: a redirect is answered as it came, with `HttpResponse::redirect_url`, for callers that
  // judge each hop themselves.
  bool follow_redirects = true;
  // Called on the sending thread after each received piece of the final answer's body with the
  // bytes received so far and the announced length (0 when none was announced).
  std::function<void(std::uint64_t received, std::uint64_t announced)> on_body_progress;
  // Which addresses the request's connections may reach; `public_only` for a URL that a web
  // page or a peer chose.
  AddressPolicy addresses = AddressPolicy::any;
  // The most bytes of the final answer's body that are read; a longer body ends the transfer
  // with kind `body` (keeping the status) and is not kept. 0: no limit.
  std::uint64_t max_body_bytes = 0;
};

struct HttpResponse {
  unsigned status = 0;
  // Names in lower case, in the order received (of the last answer after redirects).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // For a redirect answered as it came (see HttpRequest::follow_redirects): the absolute URL it
  // points to; empty otherwise.
  std::string redirect_url;
  // The reason phrase of the status line ("Not Found"), as the server wrote it; empty when it
  // wrote none.
  std::string reason;

  bool success() const { return status >= 200 && status <= 299; }
  std::optional<std::string_view> header(std::string_view lower_case_name) const;
  // The body as text: UTF-8 (the only charset the services we call use), with ill-formed
  // sequences replaced by U+FFFD.
  std::string text() const;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

enum class ProxyUse { environment, none };

struct HttpClientSettings {
  std::optional<std::string> user_agent;
  std::chrono::milliseconds timeout{20'000};
  ProxyUse proxy = ProxyUse::environment;
  // The guard this client answers to; null: the process's (`process_egress_guard`).
  std::shared_ptr<const EgressGuard> egress_guard;
  // The service tag of the requests that name none (`HttpRequest::service`).
  std::string egress_service;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);

  const HttpClientSettings& settings() const;
  // A client with the same settings whose untagged requests carry `service` for the egress
  // guard (its own pool of connections).
  HttpClient with_egress_service(std::string service) const;

  HttpResult send_blocking(const HttpRequest& request) const;
  boost::asio::awaitable<HttpResult> send(HttpRequest request) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The factory: probes the proxy environment (`proxy_env_is_dead`), logs "Ignoring unreachable
// loopback proxy from environment" when it drops the proxies, and builds the client. Never
// fails. May block up to 300 ms per address of a loopback proxy: call it off the async threads.
HttpClient build_http_client(std::optional<std::string> user_agent,
                             std::chrono::milliseconds timeout);
// The builder without the probe.
HttpClient build_client_inner(std::optional<std::string> user_agent,
                              std::chrono::milliseconds timeout, ProxyUse proxy);

// Whether one of HTTPS_PROXY, https_proxy, ALL_PROXY, all_proxy, HTTP_PROXY, http_proxy names a
// loopback proxy that refuses a TCP connection. Probes anew at every call.
bool proxy_env_is_dead();
// The test for one variable's value: a loopback host (see base::is_loopback_host) whose every
// address refuses a connection within 300 ms, or that does not resolve.
bool is_dead_loopback_proxy(std::string_view value);

// For the service's stop: every transfer running now, of every client, ends within about a second
// with kind `request`, so that the stop waits neither for a server that does not answer nor for
// the pool thread it holds. Transfers started afterwards run as usual.
void abandon_running_transfers();

// The compiled-in root certificates (PEM), followed by the roots added for tests.
std::string trusted_root_certificates();
// For tests: trusts one more root (PEM) in every client built afterwards.
void add_test_root_certificate(std::string pem);

}  // namespace varmello::auth
