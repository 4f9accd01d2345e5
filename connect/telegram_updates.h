#pragma once
// Reads one item of a getUpdates result: its update id, the chat it shows, and the message to
// import (text, a caption, or a note for a photo, document or voice message), with the sender
// and a leading bot command.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "connect/telegram_bot_api.h"

namespace varmello::connect {

struct ParsedTelegramInbound {
  std::string chat_id;
  std::string chat_title;
  std::string chat_type;
  std::string sender_label;
  std::string sender_username;
  std::string sender_id;
  std::string body;
  std::string command;
  std::string command_args;
  std::int64_t message_id = 0;
  std::int64_t date = 0;
};

struct ParsedTelegramUpdate {
  std::int64_t update_id = 0;
  std::optional<TelegramDiscoveredChat> chat;
  std::optional<ParsedTelegramInbound> inbound;
};

// None when the item has no signed 64-bit integer "update_id".
std::optional<ParsedTelegramUpdate> parse_telegram_update_item(const nlohmann::json& item,
                                                               std::uint64_t now_ms);

// The stored metadata of an imported message (ten members, keys in byte order).
std::string telegram_inbound_metadata(const ParsedTelegramUpdate& update);

}  // namespace varmello::connect
