/*
 * Checks configured URLs and derives the short texts that an OIDC sign-in needs. The two
 * validators trim, then parse, then branch on the scheme, so each kind of failure gets its own
 * message and a parse error travels along as the cause. The functions keep no state and do not
 * call one another.
 */
#include "auth/login_helpers.h"

#include <vector>

#include "auth/jwt.h"
#include "base/clock.h"
#include "base/encoding.h"
#include "base/text.h"
#include "crypto/random.h"
#include "crypto/sha256.h"

namespace varmello::auth {

base::Result<base::Url> validate_issuer_url(std::string_view issuer, bool allow_insecure_http) {
  issuer = base::trim_white_space(issuer);
  if (issuer.empty()) return base::Error::invalid("Issuer URL cannot be empty");
  auto url = base::parse_url(issuer);
  if (!url) return base::Error::invalid("Invalid issuer URL").with_cause(std::move(url).error());
  if (url->scheme() == "https") return std::move(*url);
  if (url->scheme() == "http") {
    if (!base::is_loopback_host(url->host())) {
      return base::Error::invalid(
          "Plain HTTP issuer is only permitted for loopback dev stacks (localhost/127.0.0.1)");
    }
    if (!allow_insecure_http) {
      return base::Error::invalid(
          "Enable 'allow_insecure_http_issuer' for HTTP loopback issuers (" + std::string(issuer) +
          ")");
    }
    return std::move(*url);
  }
  return base::Error::invalid("Unsupported issuer URL scheme: " + url->scheme());
}

base::Result<std::string> validate_endpoint_url(std::string_view endpoint, bool allow_insecure_http,
                                                std::string_view label) {
  endpoint = base::trim_white_space(endpoint);
  std::string name(label);
  if (endpoint.empty()) return base::Error::invalid("Missing required OIDC endpoint: " + name);
  auto url = base::parse_url(endpoint);
  if (!url)
    return base::Error::invalid("Invalid " + name + " URL").with_cause(std::move(url).error());
  // Returns the trimmed text and not url->text(), so a host written "ID.example.com" keeps its
  // capitals.
  if (url->scheme() == "https") return std::string(endpoint);
  if (url->scheme() == "http") {
    if (allow_insecure_http && base::is_loopback_host(url->host())) return std::string(endpoint);
    return base::Error::invalid("Refusing non-HTTPS " + name +
                                " endpoint: " + std::string(endpoint));
  }
  return base::Error::invalid("Unsupported URL scheme in " + name + ": " + url->scheme());
}

std::string random_base64url(std::size_t byte_count) {
  if (byte_count == 0) return "";
  std::vector<std::uint8_t> bytes(byte_count);
  crypto::random_bytes(bytes);
  return base::base64url_encode(bytes);
}

std::string pkce_challenge_s256(std::string_view code_verifier) {
  // Hashes the verifier's characters as they stand, not the bytes they encode. The 32-byte digest
  // becomes 43 characters.
  return base::base64url_encode(crypto::sha256(code_verifier));
}

std::string token_account_key(const vault::QuendrialAuthConfig& config) {
  // Stored tokens are found by this exact text, so a change to its format would leave existing
  // entries unreachable.
  return std::string(jwt::normalize_issuer(config.issuer_url)) +
         "::" + std::string(base::trim_white_space(config.client_id));
}

base::Result<std::string> build_end_session_url(std::string_view endpoint,
                                                const std::optional<std::string>& id_token_hint) {
  auto url = base::parse_url(endpoint);
  if (!url) {
    return base::Error::invalid("Invalid end_session_endpoint").with_cause(std::move(url).error());
  }
  // The blank test works on a trimmed view, but the hint is appended untrimmed.
  if (id_token_hint && !base::trim_white_space(*id_token_hint).empty()) {
    url->append_query_pair("id_token_hint", *id_token_hint);
  }
  return url->text();
}

std::uint64_t now_unix_ms() { return base::unix_ms(); }

// Integer division drops the fraction: 1999 ms gives 1.
std::uint64_t now_unix_secs() { return base::unix_ms() / 1000; }

}  // namespace varmello::auth
