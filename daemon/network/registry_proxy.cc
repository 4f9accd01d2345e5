// GET "/api/network/proxy/registry": the marketplace registry index fetched for the interface
// under the network mode's rules (the page itself never talks to an outside host).

#include <chrono>
#include <cstdint>
#include <string>

#include "auth/egress_rules.h"
#include "auth/http_client.h"
#include "base/json_value.h"
#include "base/text.h"
#include "base/url.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/http/api_error.h"
#include "daemon/network/egress.h"
#include "daemon/network/network_handlers.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kRegistryService = "marketplace_registry";
constexpr auto kRegistryTimeout = std::chrono::seconds(10);
// The registry index lists the marketplace's entries; a server that keeps writing stops here.
constexpr std::uint64_t kRegistryMaxBytes = 16ull << 20;

}  // namespace

http::HandlerResult network_proxy_registry_handler(AppState& state, http::Request&) {
  std::string registry = load_network_profile(state).effective_endpoints().registry_url;
  if (base::trim_white_space(registry).empty()) {
    co_return http::api_err(
        451, "Offline / Air-Gapped mód aktív: a Marketplace Registry le van tiltva.");
  }
  if (auto refused = enforce_outbound_egress(state, kRegistryService, registry)) {
    co_return std::move(*refused);
  }
  auto url = base::parse_url(registry);
  if (!url) co_return http::api_err(400, "Invalid registry URL: " + url.error().message());
  bool private_http =
      url->scheme() == "http" && !url->host().empty() && auth::is_private_or_vpn_host(url->host());
  if (url->scheme() != "https" && !private_http) {
    co_return http::api_err(400, "Registry URL must use HTTPS (or HTTP only on private LAN/VPN).");
  }

  auto client =
      auth::build_http_client("Quendrial/" + std::string(kProgramVersion), kRegistryTimeout);
  // Plain http is allowed for a name that looks private; it is held to that: every connection of
  // every hop must land on a private address, so neither a name that resolves outside nor a
  // redirect carries the fetch unencrypted over the internet.
  auth::HttpRequest fetch{.method = "GET",
                          .url = registry,
                          .headers = {{"Accept", "application/json"}},
                          .service = std::string(kRegistryService),
                          .addresses = private_http ? auth::AddressPolicy::private_only
                                                    : auth::AddressPolicy::any,
                          .max_body_bytes = kRegistryMaxBytes};
  auto answer = co_await client.send(std::move(fetch));
  if (!answer) {
    if (answer.error().egress_refusal)
      co_return egress_refusal_response(*answer.error().egress_refusal);
    if (answer.error().kind == auth::HttpErrorKind::body) {
      co_return http::api_err(502, "Registry read failed: " + answer.error().text());
    }
    // A connection the address rule refused says which address it was, so the user sees why.
    co_return http::api_err(502, "Registry fetch failed: " + (answer.error().refused_address
                                                                  ? answer.error().detail
                                                                  : answer.error().text()));
  }
  if (!answer->success()) {
    co_return http::api_err(502, "Registry HTTP " + auth::status_with_reason(answer->status));
  }
  base::json::Value document;
  std::string parse_error;
  if (!base::json::Value::parse(answer->text(), document, &parse_error)) {
    co_return http::api_err(502, "Invalid registry JSON: " + parse_error);
  }
  co_return http::json_text_response(document.text());
}

}  // namespace varmello::daemon
