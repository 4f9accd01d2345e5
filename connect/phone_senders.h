#pragma once
// SMS and WhatsApp: a gateway at the channel's address (JSON, the auth mode in "sub_auth_mode"),
// Twilio's Messages resource (form, Basic with the account SID) and the WhatsApp Cloud API.

#include "connect/webhook_senders.h"

namespace varmello::connect {

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_sms_gateway(
    SenderInput input, nlohmann::json& metadata);
boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_twilio_sms(
    SenderInput input, nlohmann::json& metadata);
boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_whatsapp_gateway(
    SenderInput input, nlohmann::json& metadata);
boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_whatsapp_cloud(
    SenderInput input, nlohmann::json& metadata);

}  // namespace varmello::connect
