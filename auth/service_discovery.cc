// QuendrialAuthService: the login settings, endpoint discovery, the key-set cache and ID-token
// verification with one re-fetch after a key rotation.

#include "auth/login_helpers.h"
#include "auth/service.h"
#include "auth/service_internal.h"
#include "base/text.h"

namespace varmello::auth {

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// A value of only white space counts as unset, so an override of "  " falls through to the
// discovered endpoint.
bool is_set(const std::string& value) { return !base::trim_white_space(value).empty(); }

// The request builder of a plain GET, built outside the coroutine bodies.
RequestBuilder get_request(std::string url) {
  // The URL is held by value and copied into each request, not moved, because a retry calls the
  // same builder again and must find it intact.
  return [url = std::move(url)](const HttpClient& client) {
    return client.send(HttpRequest{
        .method = "GET", .url = url, .max_body_bytes = detail::kProviderAnswerMaxBytes});
  };
}

}  // namespace

// Input is cleaned and checked before any lock is taken, so a rejected configuration leaves the
// session, the cache and the saved settings as they were. After that, a new issuer or client ID
// counts as a change of provider and drops the local session, while other changes are only saved.
boost::asio::awaitable<base::Result<vault::QuendrialAuthConfig>>
QuendrialAuthService::update_config(vault::QuendrialAuthConfig config) {
  // Trimming comes before the comparison with the stored settings: a client ID pasted as " abc "
  // equals a stored "abc" and does not end the session.
  config.issuer_url = trimmed(config.issuer_url);
  config.client_id = trimmed(config.client_id);
  config.scopes = trimmed(config.scopes);
  config.org_id = trimmed(config.org_id);
  if (config.scopes.empty()) config.scopes = vault::default_scopes();
  if (config.client_id.empty()) co_return base::Error::invalid("Client ID cannot be empty");
  auto issuer = validate_issuer_url(config.issuer_url, config.allow_insecure_http_issuer);
  if (!issuer) co_return std::move(issuer).error();

  // A refresh under way would otherwise store the former provider's tokens after the reset:
  // the change waits for it.
  auto refresh_guard = co_await refresh_lock_.lock();
  // Read only once the refresh lock is held: another settings change may have finished during the
  // wait, and the comparison must use what it left behind.
  vault::QuendrialAuthConfig stored = vault::get_quendrial_auth(vault_);
  // Only the issuer and the client ID decide. New scopes, a new organisation or other custom
  // endpoints keep the tokens and the cached key sets.
  bool unchanged =
      jwt::normalize_issuer(stored.issuer_url) == jwt::normalize_issuer(config.issuer_url) &&
      stored.client_id == config.client_id;
  if (!unchanged) {
    {
      // Each of the two blocks gives its lock back at its closing brace, so the cache lock is gone
      // before the runtime lock is taken, and neither is held during the token-store call and the
      // save below.
      auto guard = co_await jwks_lock_.write();
      jwks_cache_.clear();
    }
    {
      auto guard = co_await runtime_lock_.write();
      runtime_.access_token.reset();
      runtime_.id_token.reset();
      runtime_.access_token_expires_at_ms.reset();
      runtime_.profile.reset();
      runtime_.needs_reauth = false;
      runtime_.last_error.reset();
      // A pending sign-in belongs to the former provider: it ends, and the next start makes an
      // attempt for the new one instead of handing out the former authorize URL again.
      runtime_.end_pending_login();
    }
    // These go into the save below, so the new provider's settings do not carry the former
    // account's connected state or subject.
    config.connected = false;
    config.subject_id.clear();
    // The former account's refresh token goes with its session: kept, it would sign that
    // account in again unasked once the settings name its provider again, even after a
    // sign-out, which only drops the token of the provider configured at that time. A store
    // that cannot delete it holds none to come back to, so its failure does not stop the change.
    (void)co_await store_delete_refresh_token(token_account_key(stored));
  }
  // The refresh lock is still held here, so no refresh runs between the reset and the save. A
  // failed save is reported to the caller, but the reset above is not undone.
  auto saved = co_await save_config(std::move(config));
  co_return saved;
}

boost::asio::awaitable<base::Result<ResolvedEndpoints>> QuendrialAuthService::discover_endpoints(
    vault::QuendrialAuthConfig config) {
  auto issuer_url = validate_issuer_url(config.issuer_url, config.allow_insecure_http_issuer);
  if (!issuer_url) co_return std::move(issuer_url).error();
  // The one normalized form serves as the base of the discovery URL, in the issuer comparison and
  // as the issuer handed back to the caller.
  std::string expected_issuer(jwt::normalize_issuer(issuer_url->text()));

  const auto& custom = config.custom_endpoints;
  std::optional<DiscoveryDocument> document;
  // The fetch is skipped only if the overrides name all three required endpoints. Optional
  // endpoints then come from the overrides alone: with no userinfo override, that endpoint stays
  // unset.
  if (!(custom && is_set(custom->authorization_endpoint) && is_set(custom->token_endpoint) &&
        is_set(custom->jwks_uri))) {
    std::string discovery_url = expected_issuer + "/.well-known/openid-configuration";
    auto answer = co_await send_with_retry(discovery_url, get_request(discovery_url));
    if (!answer) {
      co_return base::Error::io("Failed to fetch OIDC discovery from " + discovery_url)
          .with_cause(answer.error().to_error());
    }
    // An error status such as 404 arrives as an answer, not as a failure of the call above, so it
    // needs its own check.
    if (!answer->success()) {
      co_return base::Error::io("OIDC discovery failed (" + status_with_reason(answer->status) +
                                "): " + answer->text());
    }
    auto parsed = base::json::read_json<DiscoveryDocument>(answer->body);
    if (!parsed) {
      co_return base::Error::invalid("Invalid OIDC discovery JSON")
          .with_cause(base::Error::invalid(parsed.error().message()));
    }
    document = std::move(*parsed);
    if (document->issuer && !custom &&
        jwt::normalize_issuer(*document->issuer) != expected_issuer) {
      co_return base::Error::invalid("OIDC discovery issuer mismatch: expected '" +
                                     expected_issuer + "', got '" + *document->issuer + "'");
    }
  }

  // Each row ties a label to the matching member of the overrides and of the discovery document,
  // so one loop applies the same precedence and the same check to all endpoints.
  struct Field {
    std::string_view label;
    std::string vault::OidcEndpointsOverride::*custom;
    std::optional<std::string> DiscoveryDocument::*discovered;
    bool required;
  };
  // The label is error text and also the key that picks the target field at the end of the loop. A
  // label changed only here would be checked but no longer stored.
  const Field fields[] = {
      {"authorization_endpoint", &vault::OidcEndpointsOverride::authorization_endpoint,
       &DiscoveryDocument::authorization_endpoint, true},
      {"token_endpoint", &vault::OidcEndpointsOverride::token_endpoint,
       &DiscoveryDocument::token_endpoint, true},
      {"userinfo_endpoint", &vault::OidcEndpointsOverride::userinfo_endpoint,
       &DiscoveryDocument::userinfo_endpoint, false},
      {"jwks_uri", &vault::OidcEndpointsOverride::jwks_uri, &DiscoveryDocument::jwks_uri, true},
      {"revocation_endpoint", &vault::OidcEndpointsOverride::revocation_endpoint,
       &DiscoveryDocument::revocation_endpoint, false},
      {"end_session_endpoint", &vault::OidcEndpointsOverride::end_session_endpoint,
       &DiscoveryDocument::end_session_endpoint, false},
  };
  ResolvedEndpoints resolved;
  resolved.issuer = expected_issuer;
  for (const auto& field : fields) {
    std::optional<std::string> candidate;
    // Precedence is decided per endpoint: if only the token endpoint is overridden, the others
    // still come from the document.
    if (custom && is_set((*custom).*field.custom)) {
      candidate = (*custom).*field.custom;
    } else if (document && ((*document).*field.discovered) &&
               is_set(*((*document).*field.discovered))) {
      candidate = *((*document).*field.discovered);
    }
    if (!candidate) {
      // A missing jwks_uri ends the call with an error, while a missing userinfo_endpoint is
      // passed over and left unset.
      if (field.required) {
        co_return base::Error::invalid("OIDC discovery missing '" + std::string(field.label) + "'");
      }
      continue;
    }
    // Overrides and discovered values pass the same check. A malformed optional endpoint fails the
    // whole call; it is not treated as absent.
    auto checked =
        validate_endpoint_url(*candidate, config.allow_insecure_http_issuer, field.label);
    if (!checked) co_return std::move(checked).error();
    if (field.label == "authorization_endpoint") resolved.authorization_endpoint = *checked;
    if (field.label == "token_endpoint") resolved.token_endpoint = *checked;
    if (field.label == "userinfo_endpoint") resolved.userinfo_endpoint = *checked;
    if (field.label == "jwks_uri") resolved.jwks_uri = *checked;
    if (field.label == "revocation_endpoint") resolved.revocation_endpoint = *checked;
    if (field.label == "end_session_endpoint") resolved.end_session_endpoint = *checked;
  }
  co_return resolved;
}

boost::asio::awaitable<base::Result<jwt::JwkSet>> QuendrialAuthService::get_jwks(
    std::string jwks_uri, RefreshMode mode) {
  // The read lock ends with this block, before the network call. Two callers that both miss may
  // therefore both fetch, and the later write stays. A forced call skips the lookup but still
  // updates the cache.
  if (mode != RefreshMode::force) {
    auto guard = co_await jwks_lock_.read();
    auto found = jwks_cache_.find(jwks_uri);
    if (found != jwks_cache_.end()) co_return found->second;
  }
  auto answer = co_await send_with_retry(jwks_uri, get_request(jwks_uri));
  if (!answer) {
    co_return base::Error::io("Failed to fetch JWKS from " + jwks_uri)
        .with_cause(answer.error().to_error());
  }
  // Failures return before the cache is written, so a set cached earlier for this address survives
  // a failed forced fetch.
  if (!answer->success()) {
    co_return base::Error::io("JWKS fetch failed (" + status_with_reason(answer->status) + ")");
  }
  auto set = base::json::read_json<jwt::JwkSet>(answer->body);
  if (!set) {
    co_return base::Error::invalid("Invalid JWKS JSON")
        .with_cause(base::Error::invalid(set.error().message()));
  }
  {
    auto guard = co_await jwks_lock_.write();
    // The new set replaces the old one whole, so keys the provider has withdrawn disappear. It is
    // copied because the original is moved out to the caller below.
    jwks_cache_[jwks_uri] = *set;
  }
  co_return std::move(*set);
}

// Say the cache holds key "k1" and the token names "k2": the first check reports key_not_found,
// the forced fetch brings in "k2", and the second check decides. There is no third try.
boost::asio::awaitable<base::Result<jwt::IdTokenClaims>>
QuendrialAuthService::verify_id_token_with_refresh(std::string id_token, std::string jwks_uri,
                                                   std::string issuer, std::string client_id,
                                                   std::optional<std::string> nonce) {
  auto set = co_await get_jwks(jwks_uri, RefreshMode::if_needed);
  if (!set) co_return std::move(set).error();
  // Taken once, so both checks judge the token at the same moment even if the fetch between them
  // goes through several retries.
  std::uint64_t now = now_unix_secs();
  auto verified = jwt::verify_id_token(id_token, *set, issuer, client_id, nonce, now);
  if (verified) co_return std::move(*verified);
  // Only an unknown key can be cured by a newer key set, so other failures are final and cost no
  // further request.
  if (verified.error().kind != jwt::JwtVerificationError::Kind::key_not_found) {
    co_return std::move(verified.error().error);
  }
  // The provider may have rotated its keys: fetch the set once more.
  auto fresh = co_await get_jwks(jwks_uri, RefreshMode::force);
  if (!fresh) co_return std::move(fresh).error();
  auto again = jwt::verify_id_token(id_token, *fresh, issuer, client_id, nonce, now);
  if (again) co_return std::move(*again);
  if (again.error().kind == jwt::JwtVerificationError::Kind::key_not_found) {
    co_return base::Error::invalid("ID token signing key '" + again.error().kid +
                                   "' not found in JWKS");
  }
  co_return std::move(again.error().error);
}

}  // namespace varmello::auth
