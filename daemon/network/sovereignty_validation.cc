#include "daemon/network/sovereignty_validation.h"

#include <optional>
#include <string_view>

#include "auth/egress_rules.h"
#include "base/text.h"
#include "base/url.h"
#include "net/relay_url.h"

namespace varmello::daemon {

namespace {

enum class UrlForm { https, wss };

bool is_switched_off(std::string_view trimmed, bool none_counts) {
  std::string lower = base::ascii_lowercase(trimmed);
  return lower == "off" || (none_counts && lower == "none");
}

base::Result<void> check_url(std::string_view field, const std::optional<std::string>& value,
                             UrlForm form) {
  if (!value) return base::ok();
  std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty() || is_switched_off(trimmed, true)) return base::ok();
  auto url = base::parse_url(trimmed);
  if (!url) {
    return base::Error::invalid("Invalid URL for " + std::string(field) + ": " +
                                url.error().message());
  }
  bool private_host = !url->host().empty() && auth::is_private_or_vpn_host(url->host());
  std::string_view secure = form == UrlForm::https ? "https" : "wss";
  std::string_view plain = form == UrlForm::https ? "http" : "ws";
  if (url->scheme() == secure || (url->scheme() == plain && private_host)) return base::ok();
  return base::Error::invalid(std::string(field) + " must use an encrypted " + std::string(secure) +
                              ":// scheme");
}

// The relay address as the endpoints read it: a TURN URI ("turn:host:port") or the http(s) URL
// of the relay host, trailing slashes dropped as the custom mode drops them. An address the
// endpoints cannot read fails as their binding would ("Invalid sovereign relay URL '{}'", the
// reason attached); an http(s) URL must still be encrypted unless its host is private. A TURN
// URI carries the peers' QUIC packets, which are end-to-end encrypted, so it needs no TLS.
base::Result<void> check_relay_url(const std::optional<std::string>& value) {
  if (!value) return base::ok();
  std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty() || is_switched_off(trimmed, true)) return base::ok();
  std::string_view address = trimmed.substr(0, trimmed.find_last_not_of('/') + 1);
  if (address.empty()) return base::ok();  // only slashes: switched off
  auto server = net::parse_relay_url(address);
  if (!server) {
    return base::Error::invalid("Invalid sovereign relay URL '" + std::string(address) +
                                "': " + server.error().message());
  }
  if (address.starts_with("turn:")) return base::ok();
  return check_url("relay_url", std::string(address), UrlForm::https);
}

base::Result<void> check_ice_server(std::string_view field,
                                    const std::optional<std::string>& value) {
  if (!value) return base::ok();
  std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty() || is_switched_off(trimmed, true)) return base::ok();
  if (trimmed.starts_with("stun:") || trimmed.starts_with("turn:") ||
      trimmed.starts_with("turns:")) {
    return base::ok();
  }
  return base::Error::invalid(std::string(field) + " must start with stun:, turn:, or turns:");
}

base::Result<void> check_dns_origin(const std::optional<std::string>& value) {
  if (!value) return base::ok();
  std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty() || is_switched_off(trimmed, false)) return base::ok();
  // White space anywhere inside, Unicode's included: some suffix then starts with it.
  bool has_space = false;
  for (std::size_t i = 0; !has_space && i < trimmed.size(); ++i) {
    has_space = base::trim_white_space(trimmed.substr(i)).size() != trimmed.size() - i;
  }
  if (has_space || trimmed.find_first_of("/:") != std::string_view::npos) {
    return base::Error::invalid("dns_origin must be a plain domain name (e.g. dns.corp.example)");
  }
  return base::ok();
}

}  // namespace

base::Result<void> validate_sovereignty_profile(const sync::NetworkSovereigntyProfile& profile) {
  TRY(check_relay_url(profile.relay_url));
  TRY(check_url("pkarr_url", profile.pkarr_url, UrlForm::https));
  TRY(check_url("ice_api_url", profile.ice_api_url, UrlForm::https));
  TRY(check_url("registry_url", profile.registry_url, UrlForm::https));
  TRY(check_url("updates_url", profile.updates_url, UrlForm::https));
  TRY(check_url("models_base_url", profile.models_base_url, UrlForm::https));
  TRY(check_url("signal_ws_url", profile.signal_ws_url, UrlForm::wss));
  TRY(check_ice_server("stun_url", profile.stun_url));
  TRY(check_ice_server("turn_url", profile.turn_url));
  TRY(check_dns_origin(profile.dns_origin));
  return base::ok();
}

}  // namespace varmello::daemon
