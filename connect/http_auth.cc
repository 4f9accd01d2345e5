/*
 * Turns a channel's mode text into a scheme and adds the matching credential header to a request,
 * with the secret trimmed first. `authorize_request` takes every mode: it fetches a token for the
 * OAuth2 ones and hands the rest to `apply_http_auth_headers`, which never waits on the network.
 * Both check the headers held in the settings before adding any, and both append the custom
 * headers last, so a refusal leaves the request's headers as they were. No state is kept between
 * calls.
 */
#include "connect/http_auth.h"

#include <array>

#include "auth/http_header_check.h"
#include "base/encoding.h"
#include "base/text.h"
#include "connect/oauth2_token.h"
#include "connect/sender_support.h"
#include "crypto/hmac.h"

namespace varmello::connect {
namespace {

enum class Scheme { none, basic, bearer, api_key_header, hmac, oauth2, optional_bearer };

// Matches the exact text, case included, so callers trim the mode first: " basic" would miss its
// list and end as `optional_bearer`. An empty mode means no credential, while a name found in none
// of the lists gets a Bearer header if there is a secret and no error if there is none.
Scheme scheme_of(std::string_view mode) {
  constexpr std::array<std::string_view, 9> kNone = {"",           "none",      "custom_headers",
                                                     "sip_none",   "smtp_none", "ntfy_none",
                                                     "local_push", "murrowen",  "quendrial_mobile"};
  constexpr std::array<std::string_view, 4> kBasic = {"basic", "twilio", "twilio_voice",
                                                      "ntfy_basic"};
  constexpr std::array<std::string_view, 6> kBearer = {
      "bearer", "bot_token", "meta_cloud", "meta_page_token", "resend_api", "ntfy_token"};
  for (auto m : kNone)
    if (mode == m) return Scheme::none;
  for (auto m : kBasic)
    if (mode == m) return Scheme::basic;
  for (auto m : kBearer)
    if (mode == m) return Scheme::bearer;
  if (mode == "api_key_header") return Scheme::api_key_header;
  if (mode == "hmac_sha256") return Scheme::hmac;
  if (mode == "oauth2" || mode == "graph_oauth") return Scheme::oauth2;
  return Scheme::optional_bearer;
}

// Appends without looking for a header of the same name. Everything added through here is marked
// sensitive, custom headers included, because their values may hold the secret.
void add(auth::HttpRequest& request, std::string name, std::string value) {
  request.headers.push_back({std::move(name), std::move(value), /*sensitive=*/true});
}

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends. With "k={{SECRET}}" and "ab", the match at 2 gives "k=ab" and
// the next search starts at 4. `from` must not be empty.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void add_custom_headers(auth::HttpRequest& request, const ConfigMap& config,
                        const std::optional<std::string>& secret);

}  // namespace

// Lowercase or not, the digest's text form is whatever `base::hex_encode` writes: two characters
// for each of the 32 bytes, so 64 in all.
std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  return base::hex_encode(crypto::hmac_sha256(crypto::byte_view(key), crypto::byte_view(message)));
}

std::map<std::string, std::string> parse_headers_json(std::string_view text) {
  std::map<std::string, std::string> headers;
  // With exceptions off, malformed text gives a discarded value, which is not an object, so it
  // ends as an empty map like any other unusable input.
  const ConfigMap parsed = ConfigMap::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return headers;
  for (const auto& [raw_name, value] : parsed.items()) {
    const std::string name(base::trim_white_space(raw_name));
    if (name.empty()) continue;
    if (value.is_string()) {
      // Names are trimmed before they become keys, so "X-A" and " X-A " share one entry and the
      // one visited later wins. The map compares case, so "X-A" and "x-a" stay two headers.
      headers[name] = value.get<std::string>();
    } else if (value.is_boolean() || value.is_number()) {
      // Numbers and booleans are sent as their JSON text, such as 5 or true. Null, arrays and
      // objects have no branch here and are dropped.
      headers[name] = value.dump();
    }
  }
  return headers;
}

namespace {

// A name as the user wrote it, quoted and with its control characters escaped.
std::string shown_name(std::string_view name) {
  // The replace handler matters because the name may be invalid UTF-8: the strict default would
  // throw while the error message is being built.
  return nlohmann::json(std::string(name))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The name is judged before the value. Both messages show the name but not the value, which may
// contain a secret.
base::Result<void> check_header(std::string_view name, std::string_view value) {
  if (!auth::is_http_token(name)) {
    return base::Error::invalid("Érvénytelen HTTP fejlécnév: " + shown_name(name) +
                                " (csak betűk, számjegyek és !#$%&'*+-.^_`|~ jelek)");
  }
  if (auth::holds_line_break_or_nul(value)) {
    return base::Error::invalid("A(z) " + shown_name(name) +
                                " fejléc értéke nem tartalmazhat sortörést (CR, LF) vagy NUL "
                                "karaktert.");
  }
  return base::ok();
}

void add_custom_headers(auth::HttpRequest& request, const ConfigMap& config,
                        const std::optional<std::string>& secret) {
  const std::string custom = cfg_str(config, "custom_headers_json");
  if (custom.empty()) return;
  // A missing secret and a blank one differ below: without a secret the placeholder stays in the
  // value as written, with a blank one it is replaced by nothing.
  const std::string key = secret ? std::string(base::trim_white_space(*secret)) : std::string();
  for (auto& [name, value] : parse_headers_json(custom)) {
    add(request, name, secret ? replaced_all(value, "{{SECRET}}", key) : value);
  }
}

}  // namespace

base::Result<void> check_channel_headers(const ConfigMap& config) {
  for (std::string_view key : {"api_key_header", "hmac_header"}) {
    // Only the name comes from the settings here; the value is the key or the signature made at
    // request time, so an empty text stands in for it.
    if (std::string name = cfg_str(config, key); !name.empty()) TRY(check_header(name, ""));
  }
  // The setting is the value of a fixed header name. When it is blank the empty text passes.
  TRY(check_header("Priority", cfg_str(config, "push_priority")));
  for (const auto& [name, value] : parse_headers_json(cfg_str(config, "custom_headers_json"))) {
    TRY(check_header(name, value));
  }
  return base::ok();
}

// `body` must be the exact bytes that will be sent, since the HMAC scheme signs this argument and
// not `request.body`. Each scheme's refusals come before its header is added.
base::Result<void> apply_http_auth_headers(auth::HttpRequest& request, std::string_view mode,
                                           const ConfigMap& config, std::string_view body,
                                           const std::optional<std::string>& secret) {
  TRY(check_channel_headers(config));
  const std::string trimmed_mode(base::trim_white_space(mode));
  const std::string key = secret ? std::string(base::trim_white_space(*secret)) : std::string();
  const bool usable = !key.empty();
  switch (scheme_of(trimmed_mode)) {
    case Scheme::none:
      break;
    case Scheme::basic: {
      if (!usable)
        return base::Error::invalid("Hiányzik a jelszó / Auth Token a Basic hitelesítéshez.");
      std::string user = cfg_str(config, "auth_username");
      // The account id serves as user name only when `auth_username` is blank. User "AC1" with key
      // "k" encodes "AC1:k" and gives "Basic QUMxOms=".
      if (user.empty()) user = cfg_str(config, "provider_account_id");
      if (user.empty()) {
        return base::Error::invalid(
            "Hiányzik a felhasználónév / Account SID a Basic hitelesítéshez.");
      }
      add(request, "Authorization", "Basic " + base::base64_encode(user + ":" + key));
      break;
    }
    case Scheme::bearer:
      if (!usable) {
        return base::Error::invalid("A választott hitelesítéshez (" + trimmed_mode +
                                    ") Token / API Kulcs megadása kötelező.");
      }
      add(request, "Authorization", "Bearer " + key);
      break;
    case Scheme::api_key_header: {
      if (!usable) return base::Error::invalid("Hiányzik az API kulcs a fejléc hitelesítéshez.");
      std::string name = cfg_str(config, "api_key_header");
      add(request, name.empty() ? "X-API-Key" : name, key);
      break;
    }
    case Scheme::hmac: {
      if (!usable) return base::Error::invalid("Hiányzik a Webhook aláíró kulcs (HMAC Secret).");
      std::string name = cfg_str(config, "hmac_header");
      // The key is the trimmed secret, so the receiver must compute its signature with the trimmed
      // form too. The value is "sha256=" followed by the hex digest.
      add(request, name.empty() ? "X-Signature-256" : name, "sha256=" + hmac_sha256_hex(key, body));
      break;
    }
    case Scheme::oauth2:
      if (!usable) return base::Error::invalid("Hiányzik az OAuth2 Client Secret.");
      // This function has no client to fetch a token with, so reaching this point with a secret is
      // a caller's mistake and is reported as an internal error.
      return base::Error::internal("OAuth2 modes are authorised through authorize_request");
    case Scheme::optional_bearer:
      if (usable) add(request, "Authorization", "Bearer " + key);
      break;
  }
  add_custom_headers(request, config, secret);
  return base::ok();
}

// A coroutine that holds references and views: the request, settings, secret, addresses and client
// must outlive the wait for the token. `body` is used only by the modes passed on to
// `apply_http_auth_headers`.
boost::asio::awaitable<base::Result<void>> authorize_request(
    auth::HttpRequest& request, std::string_view mode, const ConfigMap& config,
    std::string_view body, const std::optional<std::string>& secret,
    const ProviderAddresses& addresses, const auth::HttpClient& client) {
  const std::string trimmed_mode(base::trim_white_space(mode));
  if (scheme_of(trimmed_mode) != Scheme::oauth2) {
    co_return apply_http_auth_headers(request, mode, config, body, secret);
  }
  if (auto headers = check_channel_headers(config); !headers) co_return std::move(headers).error();
  const std::string key = secret ? std::string(base::trim_white_space(*secret)) : std::string();
  if (key.empty()) co_return base::Error::invalid("Hiányzik az OAuth2 Client Secret.");
  std::string token_url;
  std::string scope;
  if (trimmed_mode == "graph_oauth") {
    const std::string tenant = cfg_str(config, "tenant_id");
    if (tenant.empty()) co_return base::Error::invalid("Hiányzik a Microsoft Entra Tenant ID.");
    // For `graph_oauth` the address and scope come from `addresses` and only the tenant from the
    // settings: tenant "abc" gives the login base followed by "/abc/oauth2/v2.0/token". Plain
    // `oauth2` takes both from the settings, and blank ones are passed on as empty strings.
    token_url = addresses.entra_login_base + "/" + url_path_segment(tenant) + "/oauth2/v2.0/token";
    scope = addresses.graph_default_scope;
  } else {
    token_url = cfg_str(config, "oauth_token_url");
    scope = cfg_str(config, "oauth_scope");
  }
  std::string client_id = cfg_str(config, "oauth_client_id");
  if (client_id.empty()) client_id = cfg_str(config, "client_id");
  auto token = co_await fetch_oauth2_client_token(client, std::move(token_url),
                                                  std::move(client_id), key, std::move(scope));
  if (!token) co_return std::move(token).error();
  // Added only once the token is there, so a failed fetch leaves the request without any of these
  // headers.
  add(request, "Authorization", "Bearer " + *token);
  add_custom_headers(request, config, secret);
  co_return base::ok();
}

}  // namespace varmello::connect
