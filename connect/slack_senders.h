#pragma once
// Slack: an Incoming Webhook (any auth mode but "bot_token") or chat.postMessage with the bot
// token. Neither threads replies.

#include "connect/webhook_senders.h"

namespace varmello::connect {

// "*subject*\nbody" (both trimmed), or the trimmed body alone when the subject is blank.
std::string slack_message_text(std::string_view subject, std::string_view body);

boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_slack_webhook(
    SenderInput input, nlohmann::json& metadata);
boost::asio::awaitable<base::Result<OutboundDispatchResult>> send_slack_bot_message(
    SenderInput input, nlohmann::json& metadata);

}  // namespace varmello::connect
