#pragma once
// The Bot API calls of inbound Telegram (getMe, getUpdates) and the chats a bot has seen: read
// from a chat object, and merged into a channel's bounded "discovered_chats" list. The bot token
// is masked as "***" in every error text.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::connect {

struct TelegramBotInfo {
  std::int64_t id = 0;
  std::string first_name;
  std::string username;
};
VARMELLO_RECORD(TelegramBotInfo, JDEF(id), JDEF(first_name), JDEF(username));

struct TelegramDiscoveredChat {
  std::string chat_id;
  std::string title;
  std::string chat_type;
  std::string username;
  std::uint64_t last_seen_ms = 0;
  friend bool operator==(const TelegramDiscoveredChat&, const TelegramDiscoveredChat&) = default;
};
VARMELLO_RECORD(TelegramDiscoveredChat, JREQ(chat_id), JREQ(title), JREQ(chat_type), JDEF(username),
                JDEF(last_seen_ms));

inline constexpr std::size_t kDiscoveredChatLimit = 50;

boost::asio::awaitable<base::Result<TelegramBotInfo>> telegram_get_me(std::string base,
                                                                      std::string token);
// The items of getUpdates' "result", at most `limit` of them (the first ones) however many the
// server sends.
boost::asio::awaitable<base::Result<std::vector<nlohmann::json>>> telegram_get_updates(
    std::string base, std::string token, std::optional<std::int64_t> offset, std::uint32_t limit);

// The reply body as JSON, or the parser's account of why it is not JSON.
std::expected<nlohmann::json, std::string> parse_telegram_reply(std::string_view body);
// "Érvénytelen Telegram válasz (HTTP {status}): {parse_error}", for a reply that is not JSON.
base::Error telegram_invalid_response_error(unsigned status, std::string_view parse_error);

// None when the chat has no integer (64-bit) or text id.
std::optional<TelegramDiscoveredChat> extract_chat_from_value(const nlohmann::json& chat,
                                                              std::uint64_t now_ms);
// A known chat is updated in place (non-empty fields, the later time); a new one goes first and
// the list keeps its 50 newest.
void merge_discovered_chat(std::vector<TelegramDiscoveredChat>& list, TelegramDiscoveredChat chat);

// The signed 64-bit integer at `key`, when it is one.
std::optional<std::int64_t> json_int64(const nlohmann::json& object, std::string_view key);

}  // namespace varmello::connect
