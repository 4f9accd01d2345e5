#pragma once
// Attaches a channel's credential to an outbound request by the channel's authentication mode:
// Basic, Bearer, an API-key header or an HMAC-SHA256 signature of the body, then the channel's
// custom headers ("{{SECRET}}" in a value stands for the secret).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "auth/http_client.h"
#include "base/result.h"
#include "connect/channel_settings.h"

namespace varmello::connect {

std::string hmac_sha256_hex(std::string_view key, std::string_view message);
// Header name to value from a JSON object text; anything else gives no headers.
std::map<std::string, std::string> parse_headers_json(std::string_view text);

base::Result<void> apply_http_auth_headers(auth::HttpRequest& request, std::string_view mode,
                                           const ConfigMap& config, std::string_view body,
                                           const std::optional<std::string>& secret);

}  // namespace varmello::connect
