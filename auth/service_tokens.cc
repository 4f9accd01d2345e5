// QuendrialAuthService: the authorization-code exchange, the user profile, the refresh-token
// grant with rotation, and the access tokens handed to the rest of the service.

#include "auth/login_helpers.h"
#include "auth/service.h"
#include "auth/service_internal.h"
#include "base/saturating.h"
#include "base/text.h"
#include "base/url.h"

namespace varmello::auth {

namespace {

constexpr std::uint64_t kDefaultLifetimeMs = 3'600'000;

RequestBuilder post_builder(std::string url, std::string body) {
  return [url = std::move(url), body = SecretText(std::move(body))](const HttpClient& client) {
    return client.send(detail::form_post(url, body.reveal()));
  };
}

RequestBuilder bearer_get_builder(std::string url, std::string access_token) {
  return [url = std::move(url),
          token = SecretText(std::move(access_token))](const HttpClient& client) {
    return client.send(
        HttpRequest{.method = "GET",
                    .url = url,
                    .headers = {{"Authorization", "Bearer " + token.reveal(), /*sensitive=*/true}},
                    .max_body_bytes = detail::kProviderAnswerMaxBytes});
  };
}

std::uint64_t expiry_after(std::optional<std::uint64_t> expires_in_seconds) {
  std::uint64_t lifetime = kDefaultLifetimeMs;
  if (expires_in_seconds) {
    lifetime = *expires_in_seconds > UINT64_MAX / 1000 ? UINT64_MAX : *expires_in_seconds * 1000;
  }
  return base::saturating_add<std::uint64_t>(now_unix_ms(), lifetime);
}

// A provider may quote the request in its refusal: a secret sent with it (a token, a code, a
// PKCE verifier) is masked as "***" in the answer's body, as sent and form-encoded, before an
// error text or the status quotes it. A text shorter than 8 characters is left alone: it would
// match ordinary words of the refusal, and no real token, code or verifier is that short.
void mask_sent_token(std::string& body, std::string_view token) {
  if (token.size() < 8) return;
  const std::string pair = base::form_urlencode({{"t", std::string(token)}});
  const std::string encoded = pair.substr(2);
  for (std::string_view needle : {std::string_view(encoded), token}) {
    body = base::replace_all(body, needle, "***");
  }
}

// The profile fields of a user-information answer replace the claims' ones they carry.
void merge_userinfo(QuendrialUserProfile& profile, const QuendrialUserProfile& answer) {
  if (answer.name) profile.name = answer.name;
  if (answer.email) profile.email = answer.email;
  if (answer.email_verified) profile.email_verified = answer.email_verified;
  if (answer.preferred_username) profile.preferred_username = answer.preferred_username;
  if (answer.picture) profile.picture = answer.picture;
}

}  // namespace

QuendrialUserProfile QuendrialUserProfile::from_claims(const jwt::IdTokenClaims& claims) {
  return QuendrialUserProfile{
      claims.sub,    claims.name, claims.email, claims.email_verified, claims.preferred_username,
      claims.picture};
}

boost::asio::awaitable<std::optional<QuendrialUserProfile>> QuendrialAuthService::read_userinfo(
    std::string endpoint, std::string access_token) {
  auto answer =
      co_await send_with_retry(endpoint, bearer_get_builder(endpoint, std::move(access_token)));
  if (!answer || !answer->success()) co_return std::nullopt;
  auto profile = base::json::read_json<QuendrialUserProfile>(answer->body);
  if (!profile) co_return std::nullopt;
  co_return std::move(*profile);
}

boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>>
QuendrialAuthService::complete_authorization_code(std::string code, std::string redirect_uri,
                                                  std::string code_verifier, std::string nonce,
                                                  vault::QuendrialAuthConfig config,
                                                  ResolvedEndpoints endpoints,
                                                  std::shared_ptr<CallbackSlot> attempt_slot) {
  std::string client_id(base::trim_white_space(config.client_id));
  std::string body = base::form_urlencode({{"grant_type", "authorization_code"},
                                           {"code", code},
                                           {"redirect_uri", redirect_uri},
                                           {"client_id", client_id},
                                           {"code_verifier", code_verifier}});
  auto answer = co_await send_with_retry(endpoints.token_endpoint,
                                         post_builder(endpoints.token_endpoint, std::move(body)));
  if (!answer) {
    co_return base::Error::io("Failed to POST token request to " + endpoints.token_endpoint)
        .with_cause(answer.error().to_error());
  }
  if (!answer->success()) {
    // The code of a refusal that did not use it up is still good with its verifier.
    mask_sent_token(answer->body, code);
    mask_sent_token(answer->body, code_verifier);
    if (auto oauth = base::json::read_json<OAuthErrorBody>(answer->body)) {
      co_return base::Error::permission(oauth->error + ": " +
                                        oauth->error_description.value_or(""));
    }
    co_return base::Error::io("Token endpoint error (" + status_with_reason(answer->status) +
                              "): " + answer->text());
  }
  auto tokens = base::json::read_json<TokenEndpointResponse>(answer->body);
  crypto::secure_zero(answer->body);
  if (!tokens) {
    co_return base::Error::invalid("Invalid OAuth token response JSON")
        .with_cause(base::Error::invalid(tokens.error().message()));
  }
  SecretText access_token(std::move(tokens->access_token));
  std::optional<SecretText> refresh_token;
  if (tokens->refresh_token) refresh_token = SecretText(std::move(*tokens->refresh_token));
  if (!tokens->id_token) {
    co_return base::Error::invalid("OIDC token response did not include an id_token");
  }
  SecretText id_token(std::move(*tokens->id_token));

  auto claims = co_await verify_id_token_with_refresh(id_token.reveal(), endpoints.jwks_uri,
                                                      endpoints.issuer, client_id, nonce);
  if (!claims) co_return std::move(claims).error();

  // The settings may have moved to another provider or client while the browser was away: the
  // former one's tokens would then sign in an account the settings no longer name, and the
  // save below would put the former settings back over the new ones.
  if (token_account_key(vault::get_quendrial_auth(vault_)) != token_account_key(config)) {
    co_return base::Error::conflict(
        "Login settings changed during sign-in; start the sign-in again");
  }

  if (refresh_token && !refresh_token->empty()) {
    auto stored =
        co_await store_set_refresh_token(token_account_key(config), refresh_token->reveal());
    if (!stored) {
      co_return base::Error::io("Failed to store refresh token in OS keyring")
          .with_cause(std::move(stored).error());
    }
  } else {
    // An answer without a refresh token leaves the stored one only to the account it was
    // issued to: kept for another account that signed in here before, it would be sent at the
    // next refresh and put that account's access token behind this account's name.
    std::string former_sub;
    {
      auto guard = co_await runtime_lock_.read();
      if (runtime_.profile) former_sub = runtime_.profile->sub;
    }
    if (former_sub.empty()) former_sub = vault::get_quendrial_auth(vault_).subject_id;
    if (!former_sub.empty() && former_sub != claims->sub) {
      // Its failure does not stop the sign-in: a refresh still refuses an ID token that names
      // another subject.
      (void)co_await store_delete_refresh_token(token_account_key(config));
    }
  }

  QuendrialUserProfile profile = QuendrialUserProfile::from_claims(*claims);
  if (endpoints.userinfo_endpoint) {
    auto answer_profile =
        co_await read_userinfo(*endpoints.userinfo_endpoint, access_token.reveal());
    if (answer_profile && answer_profile->sub == profile.sub)
      merge_userinfo(profile, *answer_profile);
  }
  std::uint64_t expires_at = expiry_after(tokens->expires_in);

  {
    auto guard = co_await runtime_lock_.write();
    runtime_.access_token = std::move(access_token);
    runtime_.id_token = std::move(id_token);
    runtime_.access_token_expires_at_ms = expires_at;
    runtime_.profile = profile;
    bool superseded = runtime_.callback_slot && runtime_.callback_slot != attempt_slot;
    if (!superseded) {
      runtime_.login_in_progress = false;
      runtime_.pending_auth_url.reset();
      runtime_.pending_redirect_uri.reset();
      runtime_.login_started_at_ms.reset();
      runtime_.login_cancel.reset();
      runtime_.callback_slot.reset();
    }
    runtime_.needs_reauth = false;
    runtime_.last_error.reset();
  }

  vault::QuendrialAuthConfig linked = config;
  linked.connected = true;
  linked.subject_id = profile.sub;
  if (profile.email) linked.account_email = *profile.email;
  auto saved = co_await save_config(std::move(linked));
  if (!saved) co_return std::move(saved).error();
  auto dto = co_await status();
  co_return dto;
}

boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>>
QuendrialAuthService::fetch_userinfo() {
  auto token = co_await ensure_access_token();
  if (!token) co_return std::move(token).error();
  vault::QuendrialAuthConfig config = vault::get_quendrial_auth(vault_);
  auto endpoints = co_await discover_endpoints(config);
  if (!endpoints) co_return std::move(endpoints).error();
  if (!endpoints->userinfo_endpoint) {
    co_return base::Error::not_found("OIDC provider does not advertise a userinfo_endpoint");
  }
  auto answer =
      co_await send_with_retry(*endpoints->userinfo_endpoint,
                               bearer_get_builder(*endpoints->userinfo_endpoint, token->reveal()));
  if (!answer) {
    co_return base::Error::io("Failed to call userinfo endpoint")
        .with_cause(answer.error().to_error());
  }
  if (!answer->success()) {
    mask_sent_token(answer->body, token->view());
    co_return base::Error::io("UserInfo request failed (" + status_with_reason(answer->status) +
                              "): " + answer->text());
  }
  auto profile = base::json::read_json<QuendrialUserProfile>(answer->body);
  if (!profile) {
    co_return base::Error::invalid("Invalid UserInfo JSON")
        .with_cause(base::Error::invalid(profile.error().message()));
  }
  // The user information must describe the account that signed in, as OpenID Connect asks: an
  // answer for another subject is refused and neither the profile nor the settings change.
  std::string signed_in_sub;
  {
    auto guard = co_await runtime_lock_.read();
    if (runtime_.profile) signed_in_sub = runtime_.profile->sub;
  }
  if (signed_in_sub.empty()) signed_in_sub = vault::get_quendrial_auth(vault_).subject_id;
  if (!signed_in_sub.empty() && profile->sub != signed_in_sub) {
    co_return base::Error::permission("UserInfo subject does not match the signed-in account");
  }
  {
    auto guard = co_await runtime_lock_.write();
    runtime_.profile = *profile;
    runtime_.last_error.reset();
  }
  vault::QuendrialAuthConfig linked = vault::get_quendrial_auth(vault_);
  linked.connected = true;
  linked.subject_id = profile->sub;
  if (profile->email) linked.account_email = *profile->email;
  auto saved = co_await save_config(std::move(linked));
  if (!saved) co_return std::move(saved).error();
  auto dto = co_await status();
  co_return dto;
}

boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>>
QuendrialAuthService::refresh_session(RefreshMode mode) {
  auto refresh_guard = co_await refresh_lock_.lock();
  auto result = co_await refresh_locked(mode);
  co_return result;
}

boost::asio::awaitable<base::Result<QuendrialSessionStatusDto>>
QuendrialAuthService::refresh_locked(RefreshMode mode) {
  if (mode != RefreshMode::force) {
    bool usable = false;
    {
      auto guard = co_await runtime_lock_.read();
      usable = access_token_usable_locked();
    }
    if (usable) {
      auto dto = co_await status();
      co_return dto;
    }
  }
  vault::QuendrialAuthConfig config = vault::get_quendrial_auth(vault_);
  std::string account = token_account_key(config);
  auto endpoints = co_await discover_endpoints(config);
  if (!endpoints) co_return std::move(endpoints).error();
  std::string client_id(base::trim_white_space(config.client_id));

  bool rotation_checked = false;
  for (;;) {
    auto stored = co_await store_get_refresh_token(account);
    if (!stored) co_return std::move(stored).error();
    if (!stored->has_value()) {
      co_return base::Error::permission("No refresh token stored in OS keyring; login required");
    }
    SecretText sent = std::move(**stored);
    std::string body = base::form_urlencode({{"grant_type", "refresh_token"},
                                             {"refresh_token", sent.reveal()},
                                             {"client_id", client_id}});
    auto answer = co_await send_with_retry(
        endpoints->token_endpoint, post_builder(endpoints->token_endpoint, std::move(body)));
    if (!answer) {
      co_return base::Error::io("Failed to contact OAuth token endpoint for refresh")
          .with_cause(answer.error().to_error());
    }
    std::optional<OAuthErrorBody> oauth_error;
    if (!answer->success()) {
      mask_sent_token(answer->body, sent.view());
      if (auto parsed = base::json::read_json<OAuthErrorBody>(answer->body)) {
        oauth_error = std::move(*parsed);
      }
    }
    bool invalid_grant = oauth_error && oauth_error->error == "invalid_grant";
    if (invalid_grant && !rotation_checked) {
      // The stored token may have been replaced while the request was under way.
      rotation_checked = true;
      auto again = co_await store_get_refresh_token(account);
      if (again && again->has_value() && !(**again == sent)) continue;
    }
    sent.wipe();

    if (answer->success()) {
      auto tokens = base::json::read_json<TokenEndpointResponse>(answer->body);
      crypto::secure_zero(answer->body);
      if (!tokens) {
        co_return base::Error::invalid("Invalid token refresh response JSON")
            .with_cause(base::Error::invalid(tokens.error().message()));
      }
      SecretText access_token(std::move(tokens->access_token));
      std::optional<SecretText> rotated;
      if (tokens->refresh_token && !tokens->refresh_token->empty()) {
        rotated = SecretText(std::move(*tokens->refresh_token));
      }
      std::optional<SecretText> id_token;
      std::optional<QuendrialUserProfile> profile;
      std::optional<base::Error> unverified;
      if (tokens->id_token) {
        id_token = SecretText(std::move(*tokens->id_token));
        auto claims = co_await verify_id_token_with_refresh(
            id_token->reveal(), endpoints->jwks_uri, endpoints->issuer, client_id, std::nullopt);
        if (!claims) {
          unverified = std::move(claims).error();
        } else {
          // A refreshed ID token must name the account that signed in, as OpenID Connect asks:
          // one for another subject is refused and the session stays as it was, the store
          // included: a refresh token rotated with it is that other account's and is not kept.
          std::string signed_in_sub;
          {
            auto guard = co_await runtime_lock_.read();
            if (runtime_.profile) signed_in_sub = runtime_.profile->sub;
          }
          if (signed_in_sub.empty()) signed_in_sub = config.subject_id;
          if (!signed_in_sub.empty() && claims->sub != signed_in_sub) {
            co_return base::Error::permission(
                "ID token subject does not match the signed-in account");
          }
          profile = QuendrialUserProfile::from_claims(*claims);
        }
      }
      // The provider may have retired the token just sent: a rotated one is kept even when the
      // ID token could not be checked this time.
      if (rotated) {
        auto written = co_await store_set_refresh_token(account, rotated->reveal());
        if (!written) {
          co_return base::Error::io("Failed to persist rotated refresh token in OS keyring")
              .with_cause(std::move(written).error());
        }
      }
      if (unverified) co_return std::move(*unverified);
      std::uint64_t expires_at = expiry_after(tokens->expires_in);
      {
        auto guard = co_await runtime_lock_.write();
        runtime_.access_token = std::move(access_token);
        if (id_token) runtime_.id_token = std::move(*id_token);
        runtime_.access_token_expires_at_ms = expires_at;
        if (profile) runtime_.profile = std::move(*profile);
        runtime_.needs_reauth = false;
        runtime_.last_error.reset();
      }
      auto dto = co_await status();
      co_return dto;
    }

    if (invalid_grant) {
      (void)co_await store_delete_refresh_token(account);
      std::string message =
          "invalid_grant: " + oauth_error->error_description.value_or(
                                  "Refresh token revoked or expired; please log in again.");
      {
        auto guard = co_await runtime_lock_.write();
        runtime_.access_token.reset();
        runtime_.id_token.reset();
        runtime_.access_token_expires_at_ms.reset();
        runtime_.needs_reauth = true;
        runtime_.last_error = message;
      }
      vault::QuendrialAuthConfig unlinked = config;
      unlinked.connected = false;
      (void)co_await save_config(std::move(unlinked));
      co_return base::Error::permission(message);
    }

    std::string message =
        "Token refresh failed (" + status_with_reason(answer->status) + "): " + answer->text();
    {
      auto guard = co_await runtime_lock_.write();
      runtime_.last_error = message;
    }
    co_return base::Error::io(message);
  }
}

boost::asio::awaitable<base::Result<SecretText>> QuendrialAuthService::ensure_access_token() {
  {
    auto guard = co_await runtime_lock_.read();
    if (access_token_usable_locked()) co_return *runtime_.access_token;
  }
  auto refreshed = co_await refresh_session(RefreshMode::if_needed);
  if (!refreshed) co_return std::move(refreshed).error();
  auto guard = co_await runtime_lock_.read();
  if (runtime_.access_token) co_return *runtime_.access_token;
  co_return base::Error::internal("Access token unavailable after refresh");
}

boost::asio::awaitable<base::Result<SecretText>> QuendrialAuthService::access_token() {
  auto token = co_await ensure_access_token();
  co_return token;
}

}  // namespace varmello::auth
