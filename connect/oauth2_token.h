#pragma once
// The OAuth 2.0 client-credentials grant: one token request per call, nothing cached. The client
// secret travels in the form body only, to the token address alone (a redirect is not followed),
// and is masked as "***" in every error text.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "auth/http_client.h"
#include "base/result.h"

namespace varmello::connect {

inline constexpr std::string_view kOAuth2EgressTag = "draevolinth_oauth2";

boost::asio::awaitable<base::Result<std::string>> fetch_oauth2_client_token(
    const auth::HttpClient& client, std::string token_url, std::string client_id,
    std::string client_secret, std::string scope);

}  // namespace varmello::connect
