#pragma once
// Telegram Bot API sendMessage for a connector channel. The bot token travels in the URL path,
// so every error text that may quote the request has the token masked as "***".

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "connect/dispatch_context.h"
#include "vault/connectors/connector_records.h"

namespace varmello::connect {

struct TelegramSendResult {
  std::string chat_id;
  std::string chat_title;
  std::int64_t message_id = 0;
};

// The channel's endpoint (trimmed, trailing "/" removed) when it is an http(s) address, else
// `fallback` (the public Bot API base).
std::string telegram_api_base(std::string_view endpoint_url, std::string_view fallback);
std::string sanitize_telegram_err(std::string_view text, std::string_view token);

boost::asio::awaitable<base::Result<TelegramSendResult>> send_telegram_text(
    const DispatchContext& context, const vault::ConnectChannelDto& channel, std::string text,
    std::optional<std::string> chat_id, std::optional<std::int64_t> reply_to);

}  // namespace varmello::connect
