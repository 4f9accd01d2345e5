#pragma once
// Attaches a channel's credential to an outbound request by the channel's authentication mode:
// Basic, Bearer, an API-key header, an HMAC-SHA256 signature of the body or a Bearer token fetched
// by the OAuth2 client-credentials grant, then the channel's custom headers ("{{SECRET}}" in a
// value stands for the secret).

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "auth/http_client.h"
#include "base/result.h"
#include "connect/channel_settings.h"
#include "connect/dispatch_context.h"

namespace varmello::connect {

std::string hmac_sha256_hex(std::string_view key, std::string_view message);
// Header name to value from a JSON object text; anything else gives no headers.
std::map<std::string, std::string> parse_headers_json(std::string_view text);

// The headers a channel's settings name or hold ("api_key_header", "hmac_header",
// "push_priority", "custom_headers_json"): each name must be an HTTP token and no value may hold
// CR, LF or NUL, which would end the header line and add headers of the user's choosing. The
// channel routes refuse such settings when they are saved; the requests are checked again here
// and by the HTTP client before anything is sent.
base::Result<void> check_channel_headers(const ConfigMap& config);

// Every mode but the two OAuth2 ones ("oauth2", "graph_oauth"), which need a token request and
// are refused here: those go through `authorize_request`.
base::Result<void> apply_http_auth_headers(auth::HttpRequest& request, std::string_view mode,
                                           const ConfigMap& config, std::string_view body,
                                           const std::optional<std::string>& secret);

// Every mode; the OAuth2 ones fetch a new token (no cache) through `client` first.
boost::asio::awaitable<base::Result<void>> authorize_request(
    auth::HttpRequest& request, std::string_view mode, const ConfigMap& config,
    std::string_view body, const std::optional<std::string>& secret,
    const ProviderAddresses& addresses, const auth::HttpClient& client);

}  // namespace varmello::connect
