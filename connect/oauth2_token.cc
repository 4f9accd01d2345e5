#include "connect/oauth2_token.h"

#include <nlohmann/json.hpp>

#include "base/json_bounded_parse.h"
#include "base/url.h"
#include "connect/channel_settings.h"
#include "connect/sender_support.h"

namespace varmello::connect {

boost::asio::awaitable<base::Result<std::string>> fetch_oauth2_client_token(
    const auth::HttpClient& client, std::string token_url, std::string client_id,
    std::string client_secret, std::string scope) {
  const std::string url = trimmed(token_url);
  const std::string id = trimmed(client_id);
  const std::string secret = trimmed(client_secret);
  if (url.empty() || id.empty() || secret.empty()) {
    co_return base::Error::invalid(
        "Az OAuth2 hitelesítéshez Token URL, Client ID és Client Secret szükséges.");
  }
  std::vector<std::pair<std::string, std::string>> form = {
      {"grant_type", "client_credentials"}, {"client_id", id}, {"client_secret", secret}};
  if (std::string wanted = trimmed(scope); !wanted.empty()) form.emplace_back("scope", wanted);
  auth::HttpRequest request{.method = "POST",
                            .url = url,
                            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                            .body = base::form_urlencode(form),
                            .sensitive_body = true,
                            .service = std::string(kOAuth2EgressTag)};
  // Sent once, redirects answered as they came: a 307 or 308 would carry the form, and with it
  // the client secret, to whatever address the answer names.
  auto answer = co_await send_once(client, std::move(request));
  const std::optional<std::string> masked(secret);
  if (!answer) {
    // The refusal names the address as it was asked, untrimmed.
    if (answer.error().kind == auth::HttpErrorKind::egress_blocked) {
      co_return egress_refusal_error(token_url);
    }
    co_return base::Error::io("OAuth2 token lekérés hiba: " +
                              redact_secret(answer.error().text(), masked));
  }
  const std::string status = std::to_string(answer->status);
  nlohmann::json reply;
  // The answer comes from the token URL's server: nested millions of levels deep within the
  // answer limit, it would build a tree hundreds of times its size.
  if (base::json::json_nesting_exceeds(answer->body)) {
    co_return base::Error::io("Érvénytelen OAuth2 token JSON (HTTP " + status +
                              "): " + std::string(base::json::kTreeTooDeepText));
  }
  try {
    reply = nlohmann::json::parse(answer->body);
  } catch (const nlohmann::json::exception& error) {
    // The reader quotes the text it stopped in, which may be the secret echoed back.
    co_return base::Error::io("Érvénytelen OAuth2 token JSON (HTTP " + status +
                              "): " + redact_secret(error.what(), masked));
  }
  if (answer->success()) {
    if (reply.is_object()) {
      auto token = reply.find("access_token");
      if (token != reply.end() && token->is_string()) {
        std::string value = trimmed(token->get<std::string>());
        if (!value.empty()) co_return value;
      }
    }
    co_return base::Error::io("Hiányzik az access_token az OAuth2 válaszból.");
  }
  std::string reason = "OAuth2 hiba";
  if (reply.is_object()) {
    auto found = reply.find("error_description");
    if (found == reply.end()) found = reply.find("error");
    if (found != reply.end() && found->is_string()) reason = found->get<std::string>();
  }
  co_return base::Error::permission("OAuth2 token elutasítva (HTTP " + status +
                                    "): " + redact_secret(reason, masked));
}

}  // namespace varmello::connect
