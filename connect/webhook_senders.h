#pragma once
// Senders to an address the user configures: any HTTP endpoint ("webhook", "api") and ntfy-style
// push gateways ("mobile_push").

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "auth/http_client.h"
#include "base/result.h"
#include "connect/channel_settings.h"
#include "connect/dispatcher.h"

namespace varmello::connect {

struct SenderInput {
  const vault::ConnectChannelDto& channel;
  const std::string& subject;
  const std::string& body;
  const ConfigMap& config;
  const std::optional<std::string>& secret;
  const auth::HttpClient& client;
  const DispatchContext& context;
};

// Sets the credential of `request` by `mode` (OAuth2 modes fetch a token first).
boost::asio::awaitable<base::Result<void>> authorize(const SenderInput& input,
                                                     auth::HttpRequest& request,
                                                     std::string_view mode, std::string_view body);

// The JSON body of a webhook send for the channel's "payload_format".
std::string webhook_payload(const SenderInput& input);

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_http_webhook(
    SenderInput input, nlohmann::json& metadata);
boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_mobile_push(
    SenderInput input, nlohmann::json& metadata);

}  // namespace varmello::connect
