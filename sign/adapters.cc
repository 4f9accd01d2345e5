/*
 * Gates what may reach a signing provider and builds or normalizes the Adobe addresses used for
 * it. The three public functions keep no state and make no network request; each stops at its
 * first failed check, so the order of checks decides which message the caller sees. Both address
 * functions trim and lower-case their input before judging the region, and return text rebuilt
 * from the checked parts.
 */
#include "sign/adapters.h"

#include <arpa/inet.h>

#include <fmt/format.h>
#include <array>

#include "base/text.h"
#include "base/url.h"
#include "sign/state_machine.h"

namespace varmello::sign::adapters {
namespace {

// Adobe Acrobat Sign's OAuth host and its two API service domains.
constexpr std::string_view kOauthHostTemplate = "https://secure.{}.adobesign.com/public/oauth/v2";
constexpr std::array<std::string_view, 2> kApiDomains = {"adobesign.com", "echosign.com"};
constexpr std::string_view kScope =
    "agreement_read:self agreement_write:self agreement_send:self webhook_read:self "
    "webhook_write:self library_read:self";

// Keeps dots, slashes, colons and "@" out of the region, since any of these could move the host
// set by the OAuth template. Letter case is left to the caller.
bool is_shard_text(std::string_view shard) {
  if (shard.empty()) return false;
  for (char c : shard) {
    if (!base::is_ascii_alnum(c) && c != '-') return false;
  }
  return true;
}

// inet_pton needs a terminated string, hence the copy. The 16 bytes hold an IPv6 address, the
// larger of the two results.
bool is_ip_address(std::string_view host) {
  std::string text(host);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

base::Result<void> ensure_provider_ready(const ProviderConfigDto& provider,
                                         const EnvelopeDto& envelope) {
  // The envelope comes first: its error is returned even when the provider is disabled too.
  TRY(validate_envelope_ready_to_send(envelope));
  if (!provider.enabled) {
    return base::Error::invalid(
        fmt::format("A kiválasztott '{}' szolgáltató nincs engedélyezve.", provider.display_name));
  }
  // Only Adobe needs the external-processing consent; the other kinds pass once enabled.
  if (provider.kind == ProviderKind::adobe_sign && !provider.gdpr_external_opt_in) {
    return base::Error::permission(
        "GDPR 25(2) védelem: az Adobe Acrobat Sign aktiválásához és küldéséhez el kell fogadni a "
        "külső szolgáltatói adatkezelési nyilatkozatot.");
  }
  return base::ok();
}

base::Result<std::string> build_adobe_oauth_authorize_url(std::string_view shard,
                                                          std::string_view client_id,
                                                          std::string_view redirect_uri,
                                                          std::string_view state) {
  std::string region = base::ascii_lowercase(base::trim_white_space(shard));
  // Blank input falls back to "eu1", so only text that is present but malformed is refused.
  if (region.empty()) region = "eu1";
  if (!is_shard_text(region)) return base::Error::invalid("Érvénytelen Adobe régió shard");
  std::string_view client = base::trim_white_space(client_id);
  if (client.empty()) {
    return base::Error::invalid("Adobe Client ID megadása szükséges az OAuth folyamathoz.");
  }
  base::Url url = TRY(base::parse_url(fmt::format(fmt::runtime(kOauthHostTemplate), region)));
  url.append_query_pair("response_type", "code");
  url.append_query_pair("client_id", client);
  url.append_query_pair("redirect_uri", redirect_uri);
  url.append_query_pair("scope", kScope);
  url.append_query_pair("state", state);
  return url.text();
}

base::Result<std::string> validate_adobe_api_access_point(std::string_view base_url) {
  auto url = base::parse_url(base::trim_white_space(base_url));
  if (!url) {
    return base::Error::invalid(
        fmt::format("Érvénytelen Adobe API URL: {}", url.error().message()));
  }
  if (url->scheme() != "https")
    return base::Error::invalid("Csak HTTPS Adobe végpont engedélyezett.");
  if (url->host().empty()) return base::Error::invalid("Hiányzó Adobe host.");
  if (is_ip_address(url->host())) {
    return base::Error::permission("IP-cím nem használható Adobe API végpontként (SSRF védelem).");
  }
  std::string host = base::ascii_lowercase(url->host());
  std::string_view shard;
  bool allowed = false;
  for (std::string_view domain : kApiDomains) {
    std::string suffix = "." + std::string(domain);
    // Both dots matter: "api." at the front and the dot before the domain. A host such as
    // "api.na1.notadobesign.com" therefore fails.
    if (host.starts_with("api.") && host.ends_with(suffix)) {
      allowed = true;
      // "api." + domain shares its dot with the suffix: the shard is then empty.
      if (host.size() > 4 + suffix.size()) {
        // "api.na1.adobesign.com" has 21 characters: less 4 for "api." and 14 for the suffix, that
        // leaves the 3 of "na1".
        shard = std::string_view(host).substr(4, host.size() - 4 - suffix.size());
      }
    }
  }
  if (!allowed) {
    return base::Error::permission(
        fmt::format("Tiltott Adobe végpont '{}': csak "
                    "^https://api\\.[a-z0-9-]+\\.(adobesign\\.com|echosign\\.com)/$ "
                    "engedélyezett.",
                    host));
  }
  // An accepted domain is not enough. An empty shard fails here, and so does "a.b", since the dot
  // is not in the set.
  bool shard_ok = !shard.empty();
  for (char c : shard) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) shard_ok = false;
  }
  if (!shard_ok) return base::Error::invalid("Érvénytelen Adobe shard azonosító.");
  // Rebuilt from the host alone, so a port, path, query or user part in the input does not
  // survive.
  return "https://" + host + "/";
}

}  // namespace varmello::sign::adapters
