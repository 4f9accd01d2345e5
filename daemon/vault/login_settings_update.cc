/*
 * Checks and tidies a login-settings record before it is stored. update_quendrial_config passes
 * the record through normalize_quendrial_config, which trims the fields, fills in blank scopes and
 * has check_issuer judge the issuer URL. The first broken rule ends the chain with its error, so a
 * refused record never reaches set_quendrial_auth.
 */
#include "daemon/vault/login_settings_update.h"

#include <boost/url/parse.hpp>

#include <string>

#include "base/text.h"

namespace varmello::daemon {

namespace {

// Expects a host already in lower case. Boost.URL keeps the brackets round an IPv6 host, hence
// "[::1]" beside "::1".
bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

base::Result<void> check_issuer(std::string_view issuer, bool allow_insecure_http) {
  if (issuer.empty()) return base::Error::invalid("Issuer URL cannot be empty");
  auto parsed = boost::urls::parse_absolute_uri(issuer);
  if (!parsed) {
    return base::Error::invalid("Invalid issuer URL")
        .with_cause(base::Error::invalid(parsed.error().message()));
  }
  const std::string scheme = base::ascii_lowercase(parsed->scheme());
  // For https neither the host nor the flag matters.
  if (scheme == "https") return base::ok();
  if (scheme != "http") {
    return base::Error::invalid("Unsupported issuer URL scheme: " + scheme);
  }
  const std::string host = base::ascii_lowercase(parsed->encoded_host());
  if (!is_loopback_host(host)) {
    return base::Error::invalid(
        "Plain HTTP issuer is only permitted for loopback dev stacks (localhost/127.0.0.1)");
  }
  if (!allow_insecure_http) {
    return base::Error::invalid("Enable 'allow_insecure_http_issuer' for HTTP loopback issuers (" +
                                std::string(issuer) + ")");
  }
  return base::ok();
}

}  // namespace

base::Result<vault::QuendrialAuthConfig> normalize_quendrial_config(
    vault::QuendrialAuthConfig config) {
  config.issuer_url = std::string(base::trim_white_space(config.issuer_url));
  config.client_id = std::string(base::trim_white_space(config.client_id));
  config.scopes = std::string(base::trim_white_space(config.scopes));
  config.org_id = std::string(base::trim_white_space(config.org_id));
  if (config.scopes.empty()) config.scopes = vault::default_scopes();
  // The trimming above must come first, or a client ID of blanks would pass as non-empty.
  if (config.client_id.empty()) return base::Error::invalid("Client ID cannot be empty");
  TRY(check_issuer(config.issuer_url, config.allow_insecure_http_issuer));
  return config;
}

base::Result<vault::QuendrialAuthConfig> update_quendrial_config(
    vault::VaultManager& vault, vault::QuendrialAuthConfig config) {
  auto normalized = TRY(normalize_quendrial_config(std::move(config)));
  return vault::set_quendrial_auth(vault, std::move(normalized));
}

}  // namespace varmello::daemon
