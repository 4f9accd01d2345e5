#pragma once
// One inbound Telegram run for a bot channel: getMe and one page of getUpdates after the stored
// "last_update_id", each new message stored once (the update id is unique per channel in the
// store, so concurrent runs of the poller, the sync route and the test cannot import it twice),
// the bot, the update position, the chats seen and a default chat written back, the status set
// to "connected", one local event per stored message, and, when asked, the inbound hook.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "connect/telegram_bot_api.h"
#include "vault/connectors/connector_records.h"

namespace varmello::daemon {

struct AppState;

struct TelegramImportedMessage {
  vault::ConnectMessageDto message;
  std::string chat_id;
  std::string sender_label;
  std::string command;
  std::string command_args;
  std::string telegram_message_id;
};

struct TelegramSyncSummary {
  connect::TelegramBotInfo bot;
  std::vector<connect::TelegramDiscoveredChat> discovered_chats;
  std::vector<TelegramImportedMessage> new_messages;
  std::optional<vault::ConnectChannelDto> channel;
  std::size_t imported_count = 0;
  std::size_t total_updates_seen = 0;
};

inline constexpr std::uint32_t kTelegramUpdatePage = 100;

boost::asio::awaitable<base::Result<TelegramSyncSummary>> sync_telegram_channel_internal(
    AppState& state, vault::ConnectChannelDto channel, bool trigger_automations);

}  // namespace varmello::daemon
