#pragma once
// The small pure functions of the sign-in: the HTTPS rule for the issuer and every endpoint,
// the random texts of the flow and the PKCE S256 challenge, the account key of the stored
// refresh token, the browser logout URL, and the clock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"
#include "vault/quendrial_auth.h"

namespace varmello::auth {

// The issuer, trimmed and parsed: https, or http on a loopback host when `allow_insecure_http`
// is on. Errors: "Issuer URL cannot be empty", "Invalid issuer URL" (parse error as cause),
// "Enable 'allow_insecure_http_issuer' for HTTP loopback issuers ({issuer})", "Plain HTTP issuer
// is only permitted for loopback dev stacks (localhost/127.0.0.1)", "Unsupported issuer URL
// scheme: {scheme}".
base::Result<base::Url> validate_issuer_url(std::string_view issuer, bool allow_insecure_http);

// The endpoint trimmed (otherwise as written) under the same rule. Errors: "Missing required
// OIDC endpoint: {label}", "Invalid {label} URL", "Refusing non-HTTPS {label} endpoint: {url}",
// "Unsupported URL scheme in {label}: {scheme}".
base::Result<std::string> validate_endpoint_url(std::string_view endpoint, bool allow_insecure_http,
                                                std::string_view label);

// `byte_count` random bytes as unpadded base64url.
std::string random_base64url(std::size_t byte_count);
// The PKCE S256 challenge: unpadded base64url of SHA-256 of the verifier.
std::string pkce_challenge_s256(std::string_view code_verifier);

// The key the refresh token is stored under: the issuer without blanks and trailing "/", "::",
// the client identifier without blanks.
std::string token_account_key(const vault::QuendrialAuthConfig& config);

// The end-session endpoint with "id_token_hint" appended when a non-blank hint is given.
// Error: "Invalid end_session_endpoint" (parse error as cause).
base::Result<std::string> build_end_session_url(std::string_view endpoint,
                                                const std::optional<std::string>& id_token_hint);

std::uint64_t now_unix_ms();
std::uint64_t now_unix_secs();

}  // namespace varmello::auth
