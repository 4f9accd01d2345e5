// POST "/api/skarvel/probe": one HEAD request to the page (no body ever downloaded) and the verdict
// on its framing headers. Every hop of a redirect passes the egress guard and the probe's own
// address rules, so a page cannot send the probe into the local network: a host spelled as a
// local or private address (in any numeric spelling the resolver accepts) is refused before
// anything is sent, and every connection of every hop must land on a public address, whatever
// the name resolved to. A probe that gets no final answer does not count as embeddable.

#include <chrono>
#include <optional>
#include <string>

#include "auth/http_client.h"
#include "auth/public_address.h"
#include "base/text.h"
#include "base/url.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"
#include "daemon/network/web_embed_probe.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kProbeService = "skarvel_probe";
constexpr auto kProbeTimeout = std::chrono::seconds(4);
constexpr int kMaxProbeRedirects = 10;
// A zone identifier ("%25eth0") names an interface of this machine: such an address is no page
// of the internet, and means nothing, or another machine, once it leaves this one.
constexpr std::string_view kZoneIdRefusal =
    "Az URL IPv6 zónaazonosítót tartalmaz (például %25eth0): a zóna ennek a gépnek egy hálózati "
    "csatolóját nevezi meg, ezért a gépet elhagyó címben nem szerepelhet.";

enum class AddressVerdict { ok, not_https, zone_id, local };

// Whether `url` lies on the one private origin the service was started to allow (tests serve
// their framing pages from loopback); the scheme is https in any case.
bool on_allowed_private_origin(const base::Url& url, std::string_view allowed_origin) {
  if (base::trim_white_space(allowed_origin).empty()) return false;
  auto allowed = base::parse_url(allowed_origin);
  return allowed && allowed->scheme() == "https" && allowed->host() == url.host() &&
         allowed->port_or_default() == url.port_or_default();
}

// The one allowed private origin is reached at whatever address it names; every other hop only
// at public addresses.
bool reaches_allowed_private_origin(const std::string& hop, std::string_view allowed_origin) {
  auto url = base::parse_url(hop);
  return url && on_allowed_private_origin(*url, allowed_origin);
}

http::Response local_address_refused() {
  return http::api_err(400, "Helyi vagy belső hálózati cím nem szondázható.");
}

AddressVerdict judge_address(const base::Result<base::Url>& url, std::string_view allowed_origin) {
  if (!url && url.error().message() == base::kZoneIdInUrlHost) return AddressVerdict::zone_id;
  if (!url || url->scheme() != "https") return AddressVerdict::not_https;
  if (auth::host_spells_non_public_address(url->host_name()) &&
      !on_allowed_private_origin(*url, allowed_origin)) {
    return AddressVerdict::local;
  }
  return AddressVerdict::ok;
}

// Printable ASCII (a tab allowed); any other byte makes the header count as absent.
std::optional<std::string_view> printable_header(const auth::HttpResponse& response,
                                                 std::string_view name) {
  auto value = response.header(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  return value;
}

SkarvelProbeResult unreachable(const std::string& url, const std::string& host) {
  SkarvelProbeResult result = parse_frame_embeddable(url, host, std::nullopt, std::nullopt);
  result.embeddable = false;
  result.reason = std::string(kUnreachableReason);
  return result;
}

}  // namespace

http::HandlerResult skarvel_probe_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SkarvelProbeReq>(request);
  if (!body) co_return std::move(body).error();
  std::string requested(base::trim_white_space(body->url));
  if (auto refused = enforce_outbound_egress(state, kProbeService, requested)) {
    co_return std::move(*refused);
  }
  auto url = base::parse_url(requested);
  switch (judge_address(url, state.probe_private_origin)) {
    case AddressVerdict::not_https:
      co_return http::api_err(400, "Csak érvényes HTTPS URL nyitható meg a Skarvel böngészőben.");
    case AddressVerdict::zone_id:
      co_return http::api_err(400, std::string(kZoneIdRefusal));
    case AddressVerdict::local:
      co_return local_address_refused();
    case AddressVerdict::ok:
      break;
  }
  std::string text = url->text();
  std::string host = url->host();
  if (is_checkout_payment_host(host, text)) {
    co_return http::json_response(parse_frame_embeddable(text, host, std::nullopt, std::nullopt));
  }

  auto client = auth::build_http_client("Quendrial/" + std::string(kProgramVersion), kProbeTimeout);
  // The time limit is the whole probe's, redirects included, as when the client follows them:
  // a page that answers each hop slowly does not hold the route for ten limits.
  const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  std::string hop = text;
  for (int redirects = 0;; ++redirects) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) co_return http::json_response(unreachable(text, host));
    auth::HttpClientSettings hop_settings = client.settings();
    hop_settings.timeout = remaining;
    const auth::HttpClient hop_client(std::move(hop_settings));
    // A named request: g++ 12 destroys a temporary argument of a coroutine call twice.
    auth::HttpRequest head{.method = "HEAD",
                           .url = hop,
                           .service = std::string(kProbeService),
                           .follow_redirects = false};
    head.addresses = reaches_allowed_private_origin(hop, state.probe_private_origin)
                         ? auth::AddressPolicy::any
                         : auth::AddressPolicy::public_only;
    auto answer = co_await hop_client.send(std::move(head));
    if (!answer) {
      if (answer.error().egress_refusal) {
        co_return egress_refusal_response(*answer.error().egress_refusal);
      }
      // The page's own host resolved to a local address.
      if (answer.error().refused_address && redirects == 0) co_return local_address_refused();
      co_return http::json_response(unreachable(text, host));
    }
    if (answer->redirect_url.empty()) {
      co_return http::json_response(
          parse_frame_embeddable(text, host, printable_header(*answer, "x-frame-options"),
                                 printable_header(*answer, "content-security-policy")));
    }
    // A redirect is followed only to another public HTTPS page, at most ten times.
    auto next = base::parse_url(answer->redirect_url);
    if (redirects >= kMaxProbeRedirects ||
        judge_address(next, state.probe_private_origin) != AddressVerdict::ok) {
      co_return http::json_response(unreachable(text, host));
    }
    hop = next->text();
  }
}

}  // namespace varmello::daemon
